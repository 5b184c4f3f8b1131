// Host services of the desktop program that the core and the windows share: which addresses
// may be handed to the desktop, and the delayed saving of the settings file.
#pragma once

#include <string_view>

class INISettingsInterface;
class SettingsInterface;
class QUrl;

namespace QtHost {

// Web addresses (http, https) and file addresses that name an existing local path. Anything
// else handed up by the core (game data may carry addresses) is refused with a log line.
bool IsOpenableURL(const QUrl& url);

// Schedules one save of the base settings file a second from now on the UI thread; commits
// within that second join the pending save. Any thread.
void QueueSettingsSave();
// True while a save is scheduled. UI thread.
bool IsSettingsSavePending();
// Saves the base settings file now. UI thread only.
void SaveSettings();
// Writes the base settings layer to its file; the first failure after a success is told to the user in
// a box (what was changed stays in effect but is not kept), each one in the log. UI thread only.
bool SaveBaseSettingsLayer(SettingsInterface& sif);
// The user was told already that settings are not kept (the start found their folder read-only).
void NoteSettingsAreNotKept();
// Saves a per-game settings file, or deletes it when it is empty and `delete_if_empty`.
bool SaveGameSettings(INISettingsInterface* sif, bool delete_if_empty);

} // namespace QtHost
