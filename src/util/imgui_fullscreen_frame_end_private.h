// What the fullscreen frame end and the toolkit's shutdown call of the dialogs, the footer, the
// notifications and the toast. Emulation thread.
#pragma once

#include "util/imgui_fullscreen.h"

#include <functional>
#include <string>
#include <variant>

namespace ImGuiFullscreen::Internal {

// Frame end steps 1 to 4: each draws its dialog when it is open and runs its callbacks.
void DrawFileSelector();
void DrawChoiceDialog();
void DrawInputDialog();
void DrawMessageDialog();
// Steps 5 to 7, on the foreground draw list.
void DrawFooter();
void DrawNotifications();
void DrawToast();

// The close key for the dialogs themselves, which are drawn after every screen and always on top.
bool DialogWantsToClose();

// Shutdown: notifications and footer state; then the four dialogs.
void ClearNotificationsAndFooter();
void ResetDialogs();

// The producers' state changes, behind the public functions of imgui_fullscreen_post.cpp.
void PushNotification(std::string key, float duration, std::string title, std::string text, std::string image_path);
void SetToast(std::string title, std::string message, float duration);
using MessageDialogCallback = std::variant<InfoMessageDialogCallback, ConfirmMessageDialogCallback>;
void OpenMessageDialog(std::string title, std::string message, MessageDialogCallback callback, std::string button1,
                       std::string button2);

} // namespace ImGuiFullscreen::Internal
