// Every message box, text prompt and file dialog of the front end opens through these functions.
// A responder can answer them in place of the real dialogs, so that no caller needs a user (or a
// modal loop) to go on. All of them run on the UI thread.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <optional>

class QWidget;

namespace QtDialogs {

enum class Kind
{
  Critical,
  Warning,
  Information,
  Question,
  TextInput,
  OpenFileName,
  SaveFileName,
  ExistingDirectory,
  Choice,
  ItemInput,
  Color,
};

// What a dialog asks. `text` is the message or the prompt's label; `initial` the prompt's start
// text or the file dialog's folder.
struct Request
{
  Kind kind;
  QWidget* parent;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button;
  QLineEdit::EchoMode echo_mode;
  QString initial;
  QString filter;
  // A question's check box: its text (none when empty), state and whether it can change.
  QString check_box_text = {};
  bool check_box_checked = false;
  bool check_box_enabled = false;
  // Why a disabled check box cannot change, shown as its tooltip.
  QString check_box_disabled_reason = {};
};

// A message box's button, or the text/path a prompt returns (no value: cancelled).
struct Answer
{
  QMessageBox::StandardButton button = QMessageBox::NoButton;
  std::optional<QString> text;
  // The check box's state when it was changed.
  std::optional<bool> check_box_checked = std::nullopt;
};

using Responder = std::function<Answer(const Request&)>;

// Installs the responder that answers every dialog from now on; an empty one restores the real
// dialogs.
void SetResponder(Responder responder);

QMessageBox::StandardButton Critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton Information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// A window-modal question with buttons of the caller's texts (the first accepts and is the
// default, the others reject) and Cancel. The chosen button's text; no value for Cancel or a
// closed box.
std::optional<QString> Choose(QWidget* parent, const QString& title, const QString& text, const QStringList& choices);

// A window-modal Yes/No question (Yes the default) with a check box; a disabled one tells why in its
// tooltip. The check box's state when the answer was Yes; no value otherwise.
std::optional<bool> ConfirmWithCheckBox(QWidget* parent, const QString& title, const QString& text,
                                        const QString& check_box_text, bool checked, bool enabled,
                                        const QString& disabled_reason = {});

// A critical box with OK and one more answer that takes no key a game or a hotkey uses while it is open:
// no button has the focus or is the default, so Space and Return press nothing, and keys bound in the
// input bindings go nowhere (the game is paused meanwhile). OK, Escape or closing it answer no; the
// other answer is chosen with the mouse or its mnemonic. True for the other answer. A responder gets
// a Critical request with `initial` holding that answer's text, and chooses it by answering that text.
bool CriticalWithChoice(QWidget* parent, const QString& title, const QString& text, const QString& choice);

// No value when the prompt was cancelled.
std::optional<QString> GetText(QWidget* parent, const QString& title, const QString& label,
                               QLineEdit::EchoMode echo_mode = QLineEdit::Normal, const QString& text = {});

// A list of fixed items (the request's `initial` holds them, one a line); the chosen item's text,
// no value when cancelled.
std::optional<QString> GetItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current = 0);

// The standard colour dialog (the request's `initial` holds the colour as "#rrggbb", an answer's
// text the chosen one); an invalid colour when cancelled.
QColor GetColor(const QColor& initial, QWidget* parent, const QString& title);

// An empty path when the dialog was cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir = {}, const QString& filter = {});
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir = {}, const QString& filter = {});
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = {});

} // namespace QtDialogs
