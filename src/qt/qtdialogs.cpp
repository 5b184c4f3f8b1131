/*
 * Each function first looks at one shared responder. When it is set, the arguments are packed into
 * a Request and the Answer is turned back into the function's own return type before any widget
 * exists. Otherwise the function runs a modal Qt dialog and returns once it has closed. The plain
 * message boxes go through ShowMessage and read the answer's button, while AskResponder serves the
 * calls that read its text. ConfirmWithCheckBox fills in its own request, since it needs the check
 * box fields and reads both the button and the check state.
 */
#include "qt/qtdialogs.h"
#include "qt/displaywidget.h"

#include "util/input_manager.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <vector>

namespace QtDialogs {

namespace {

struct State
{
  // Empty means that the real dialogs are shown.
  Responder responder;
};

State s_state;

QMessageBox::StandardButton ShowMessage(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button)
{
  // The answer's button is returned as it is, without a test that it is one of `buttons`; an
  // answer that only sets the text yields NoButton.
  if (s_state.responder)
    return s_state.responder({kind, parent, title, text, buttons, default_button, QLineEdit::Normal, {}, {}}).button;

  switch (kind)
  {
    case Kind::Critical:
      return QMessageBox::critical(parent, title, text, buttons, default_button);
    case Kind::Warning:
      return QMessageBox::warning(parent, title, text, buttons, default_button);
    case Kind::Information:
      return QMessageBox::information(parent, title, text, buttons, default_button);
    default:
      return QMessageBox::question(parent, title, text, buttons, default_button);
  }
}

// Callers test the responder first, because calling an empty std::function throws. Only the
// answer's text is read: an answer that sets just a button counts as cancelled.
std::optional<QString> AskResponder(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                    QLineEdit::EchoMode echo_mode, const QString& initial, const QString& filter)
{
  return s_state
    .responder({kind, parent, title, text, QMessageBox::NoButton, QMessageBox::NoButton, echo_mode, initial, filter})
    .text;
}

// Eats the key events of keys that the input bindings use, before the box or its buttons see them.
class BoundKeyHolder final : public QObject
{
public:
  using QObject::QObject;

protected:
  // Returning true ends the event here, so the watched widget never gets it; all other events take
  // their normal way.
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
      return QObject::eventFilter(watched, event);
    // The type test above makes this cast valid: all three event types are carried by QKeyEvent.
    const QKeyEvent* key = static_cast<const QKeyEvent*>(event);
    const u32 code = DisplayWidget::GetKeyCode(key->key(), key->modifiers());
    if (!InputManager::HasAnyBindingsForKey(InputManager::MakeHostKeyboardKey(code)))
      return QObject::eventFilter(watched, event);
    // Qt passes an ignored key event on to the parent widget, and an accepted ShortcutOverride
    // makes the key arrive as a plain press instead of setting off a shortcut. That press is then
    // eaten here too.
    event->accept();
    return true;
  }
};

} // namespace

void SetResponder(Responder responder)
{
  s_state.responder = std::move(responder);
}

QMessageBox::StandardButton Critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
  return ShowMessage(Kind::Critical, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
  return ShowMessage(Kind::Warning, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton Information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button)
{
  return ShowMessage(Kind::Information, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
  return ShowMessage(Kind::Question, parent, title, text, buttons, default_button);
}

std::optional<QString> Choose(QWidget* parent, const QString& title, const QString& text, const QStringList& choices)
{
  // The choices travel as one string, so "Keep" and "Replace" arrive as "Keep\nReplace". The text
  // that comes back is not compared with the list.
  if (s_state.responder)
    return AskResponder(Kind::Choice, parent, title, text, QLineEdit::Normal, choices.join(QChar('\n')), {});

  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  // Must be set before exec(), which would otherwise make the box application modal.
  box.setWindowModality(Qt::WindowModal);
  std::vector<QAbstractButton*> buttons;
  for (const QString& choice : choices)
  {
    // One button is added per choice, in order, so an index into `buttons` is also one into
    // `choices`.
    buttons.push_back(box.addButton(choice, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
  }
  // Qt takes a Cancel button as the escape button, so Escape or closing the box matches no choice
  // below.
  box.addButton(QMessageBox::Cancel);
  // front() needs at least one button; with no choices the box has only Cancel.
  if (!buttons.empty())
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.exec();
  for (size_t i = 0; i < buttons.size(); i++)
  {
    if (box.clickedButton() == buttons[i])
      return choices[static_cast<qsizetype>(i)];
  }
  return std::nullopt;
}

bool CriticalWithChoice(QWidget* parent, const QString& title, const QString& text, const QString& choice)
{
  if (s_state.responder)
  {
    // A cancelled answer becomes an empty string, which differs from any choice that has a text.
    return AskResponder(Kind::Critical, parent, title, text, QLineEdit::Normal, choice, {}).value_or(QString()) ==
           choice;
  }

  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  QAbstractButton* const other = box.addButton(choice, QMessageBox::AcceptRole);
  // Both buttons have the accept role, so Qt would find no escape button by itself and would
  // ignore Escape and the close button.
  box.setEscapeButton(box.button(QMessageBox::Ok));
  for (QAbstractButton* button : box.buttons())
  {
    // A focused button is pressed by Space, and an auto-default one can take Return.
    button->setFocusPolicy(Qt::NoFocus);
    if (QPushButton* push = qobject_cast<QPushButton*>(button))
      push->setAutoDefault(false);
  }
  // The buttons may not hold the focus, so the box itself does; every widget of it passes bound keys by.
  box.setFocusPolicy(Qt::StrongFocus);
  BoundKeyHolder holder;
  box.installEventFilter(&holder);
  // An event filter sees only events sent to the object it is installed on, so each child needs
  // it. The buttons have to be added before this loop to be covered.
  for (QWidget* child : box.findChildren<QWidget*>())
    child->installEventFilter(&holder);
  // The box picks a default button of its own when it is shown: none may be one.
  QTimer::singleShot(0, &box, [&box]() {
    // exec() shows the box before it runs its event loop, so this zero timer fires after the box
    // has picked its default.
    for (QPushButton* push : box.findChildren<QPushButton*>())
      push->setDefault(false);
    box.setFocus();
  });
  box.exec();
  return box.clickedButton() == other;
}

std::optional<bool> ConfirmWithCheckBox(QWidget* parent, const QString& title, const QString& text,
                                        const QString& check_box_text, bool checked, bool enabled,
                                        const QString& disabled_reason)
{
  if (s_state.responder)
  {
    Request request = {Kind::Question, parent,           title, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes, QLineEdit::Normal, {},    {}};
    request.check_box_text = check_box_text;
    request.check_box_checked = checked;
    request.check_box_enabled = enabled;
    // Blank for an enabled box, just as the real one gets no tooltip then.
    request.check_box_disabled_reason = enabled ? QString() : disabled_reason;
    const Answer answer = s_state.responder(request);
    if (answer.button != QMessageBox::Yes)
      return std::nullopt;
    // Without a state in the answer the initial one stands: Yes alone with `checked` true returns
    // true.
    return answer.check_box_checked.value_or(checked);
  }

  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setWindowModality(Qt::WindowModal);
  box.setDefaultButton(QMessageBox::Yes);
  QCheckBox* check_box = new QCheckBox(check_box_text, &box);
  check_box->setChecked(checked);
  check_box->setEnabled(enabled);
  if (!enabled)
    check_box->setToolTip(disabled_reason);
  box.setCheckBox(check_box);
  if (box.exec() != QMessageBox::Yes)
    return std::nullopt;
  // Read while the box, which owns the check box, still exists. A disabled one still has its
  // initial state.
  return check_box->isChecked();
}

std::optional<QString> GetText(QWidget* parent, const QString& title, const QString& label,
                               QLineEdit::EchoMode echo_mode, const QString& text)
{
  if (s_state.responder)
    return AskResponder(Kind::TextInput, parent, title, label, echo_mode, text, {});

  // An empty string alone could be a cancelled prompt or an empty entry that was confirmed; `ok`
  // tells them apart.
  bool ok = false;
  QString answer = QInputDialog::getText(parent, title, label, echo_mode, text, &ok);
  if (!ok)
    return std::nullopt;
  return answer;
}

std::optional<QString> GetItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current)
{
  if (s_state.responder)
    return AskResponder(Kind::ItemInput, parent, title, label, QLineEdit::Normal, items.join(QChar('\n')), {});

  bool ok = false;
  // The false makes the list non-editable, so the answer is one of `items`.
  QString answer = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
  if (!ok)
    return std::nullopt;
  return answer;
}

QColor GetColor(const QColor& initial, QWidget* parent, const QString& title)
{
  if (s_state.responder)
  {
    // HexRgb leaves out the alpha: QColor(255, 128, 0, 64) is sent as "#ff8000".
    const std::optional<QString> answer =
      AskResponder(Kind::Color, parent, title, {}, QLineEdit::Normal, initial.name(QColor::HexRgb), {});
    // A text that is no colour also gives an invalid QColor, the same result as cancelling.
    return answer.has_value() ? QColor::fromString(*answer) : QColor();
  }
  return QColorDialog::getColor(initial, parent, title);
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
  // The folder goes into `initial` and the caption into the title; the message text stays empty.
  if (s_state.responder)
    return AskResponder(Kind::OpenFileName, parent, caption, {}, QLineEdit::Normal, dir, filter).value_or(QString());
  QFileDialog dialog(parent, caption, dir, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Qt's own dialog: the name takes the room the size, type and date columns leave, and those are as
  // wide as their headings and what they show. Set once it is shown, after it has put back the columns
  // it kept from its last use.
  QTimer::singleShot(0, &dialog, [&dialog]() {
    // A native platform dialog has no such child view, and then there is nothing to adjust.
    QTreeView* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
      return;
    QHeaderView* header = details->header();
    // Otherwise the last column would stretch as well and take room from the name in column 0.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); column++)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  });
  // The second test keeps front() off an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().front();
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
  if (s_state.responder)
    return AskResponder(Kind::SaveFileName, parent, caption, {}, QLineEdit::Normal, dir, filter).value_or(QString());
  // Qt itself returns an empty string on cancel, so no further test is needed.
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
  if (s_state.responder)
    return AskResponder(Kind::ExistingDirectory, parent, caption, {}, QLineEdit::Normal, dir, {}).value_or(QString());
  return QFileDialog::getExistingDirectory(parent, caption, dir);
}

} // namespace QtDialogs
