#include "qt/achievementlogindialog.h"

AchievementLoginDialog::AchievementLoginDialog(QWidget* parent, Achievements::LoginRequestReason reason)
  : QDialog(parent), m_reason(reason)
{
}

AchievementLoginDialog::~AchievementLoginDialog() = default;
