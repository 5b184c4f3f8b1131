// The desktop front end's host services. All run on the UI thread.
#pragma once

#include "common/types.h"

#include <QtCore/QString>
#include <QtGui/QIcon>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace QtHost {

// The program's icon, for windows and dialogs.
const QIcon& GetAppIcon();

// Applies the theme of UI/Theme: widget style, palette and style sheet, then the icon set that
// suits the palette. The first call records the look the application started with.
void UpdateApplicationTheme();
// The themes the settings pages list, in order: the stored keys ("" is the platform's own style)
// and the untranslated display names, each column ending with a null entry.
const char* const* GetThemeKeys();
const char* const* GetThemeDisplayNames();
void ApplyThemeStyle();
void ApplyIconThemeForPalette();

// Fetches a URL behind a modal progress dialog, keeping the UI alive. True with the data, false
// after telling the user what failed, no value when the user cancelled.
// "Vorlax/<version> (Linux x64)", sent with every request of the front end.
std::string GetHTTPUserAgent();

std::optional<bool> DownloadFile(QWidget* parent, const QString& title, std::string url, std::vector<u8>* data);

// The file is replaced only by a complete download; on failure an existing file stays as it was.
bool DownloadFileToPath(QWidget* parent, const QString& title, std::string url, const char* path);

// Downloads a zip archive and extracts one member (found regardless of letter case) to a file.
bool DownloadFileFromZip(QWidget* parent, const QString& title, std::string url, const char* zip_filename,
                         const char* output_path);

} // namespace QtHost
