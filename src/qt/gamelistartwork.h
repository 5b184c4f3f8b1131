// Cover and bezel images chosen for a game from the game list's context menu.
#pragma once

#include <QtCore/QString>

#include <optional>
#include <string>

class QWidget;

namespace GameListArtwork {

inline constexpr qint64 BEZEL_COPY_CHUNK_SIZE = 1048576;

// Copies a bezel image into the bezels folder as "<sanitised serial>.<lower-case suffix>". The
// stored path in native separators; nothing after telling the user what failed, or for an empty
// serial or source.
std::optional<QString> ImportBezelImage(QWidget* parent, const std::string& serial, const QString& source,
                                        const QString& bezels_folder);

// Puts `chosen` in place as a game's cover at `target`, replacing `existing_cover` (found through
// the game's titles) after asking. Only a file inside `covers_folder` is ever removed. True when
// the cover changed.
bool ImportCoverImage(QWidget* parent, const QString& chosen, const QString& existing_cover, const QString& target,
                      const QString& covers_folder);

// Whether `path` names a file inside `folder`, compared as canonical paths.
bool IsInsideFolder(const QString& path, const QString& folder);

} // namespace GameListArtwork
