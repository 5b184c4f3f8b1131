// The achievements login. The service client comes with achievements support.
#pragma once

#include "core/achievements.h"

#include <QtWidgets/QDialog>

class AchievementLoginDialog final : public QDialog
{
  Q_OBJECT

public:
  AchievementLoginDialog(QWidget* parent, Achievements::LoginRequestReason reason);
  ~AchievementLoginDialog() override;

  Achievements::LoginRequestReason reason() const { return m_reason; }

private:
  Achievements::LoginRequestReason m_reason;
};
