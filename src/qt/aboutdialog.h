// The about box.
#pragma once

#include <QtWidgets/QDialog>

class AboutDialog final : public QDialog
{
  Q_OBJECT

public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  static void showThirdPartyNotices(QWidget* parent);
};
