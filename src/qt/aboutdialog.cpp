#include "qt/aboutdialog.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("About Vorlax"));
  setWindowIcon(QtHost::GetAppIcon());
  QVBoxLayout* layout = new QVBoxLayout(this);
  QLabel* label = new QLabel(tr("Vorlax: an emulator for arcade boards built on the first PlayStation's hardware."),
                             this);
  label->setWordWrap(true);
  layout->addWidget(label);
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::showThirdPartyNotices(QWidget* parent)
{
  QtDialogs::Information(parent, tr("Third-Party Notices"),
                         tr("Vorlax uses Qt, Dear ImGui, zlib, zstd, minizip and the other libraries listed in "
                            "its documentation, each under its own licence."));
}
