// Drives the modal dialogs that a slot runs: one action for each dialog that opens while the
// script lives, in order; a dialog beyond the actions is rejected so that no test hangs.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <functional>
#include <utility>
#include <vector>

class ModalScript
{
public:
  explicit ModalScript(std::vector<std::function<void(QDialog*)>> actions) : m_actions(std::move(actions))
  {
    QObject::connect(&m_timer, &QTimer::timeout, [this]() {
      QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog == m_last)
        return;
      m_last = dialog;
      if (m_next < m_actions.size())
        m_actions[m_next++](dialog);
      else
      {
        m_extra++;
        dialog->reject();
      }
    });
    m_timer.start(5);
  }

  // Every action ran and no modal dialog is open.
  bool Done() const { return m_next == m_actions.size() && !QApplication::activeModalWidget(); }
  // Dialogs that opened after the last action.
  int Extra() const { return m_extra; }

private:
  QTimer m_timer;
  std::vector<std::function<void(QDialog*)>> m_actions;
  size_t m_next = 0;
  int m_extra = 0;
  // Guarded: a dialog opened after this one went may live at the same address.
  QPointer<QDialog> m_last;
};
