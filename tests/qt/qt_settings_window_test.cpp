// The machine page's system link keys: shown as the base settings hold them, and each change written
// back and committed at once.
#include "qt_host_commit.h"

#include "qt/settingswindow.h"

#include "core/host.h"

#include "common/memory_settings_interface.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <gtest/gtest.h>

namespace {

TEST(SystemLinkSettingsTest, ShowsAndWritesTheSystemLinkKeys)
{
  MemorySettingsInterface settings;
  settings.SetBoolValue("SystemLink", "Enabled", true);
  settings.SetIntValue("SystemLink", "CabinetID", 3);
  settings.SetIntValue("SystemLink", "Port", 20000);
  Host::Internal::SetBaseSettingsLayer(&settings);
  {
    SystemLinkSettingsWidget page;
    EXPECT_TRUE(page.enabledBox()->isChecked());
    EXPECT_EQ(page.cabinetBox()->value(), 3);
    EXPECT_EQ(page.serverAddressEdit()->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(page.portBox()->value(), 20000);
    EXPECT_FALSE(page.allowRemoteBox()->isChecked()) << "other hosts stay out by default";

    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    page.allowRemoteBox()->setChecked(true);
    page.cabinetBox()->setValue(2);
    page.portBox()->setValue(19800);
    page.serverAddressEdit()->setText(" 192.0.2.7 ");
    emit page.serverAddressEdit()->editingFinished();
    page.enabledBox()->setChecked(false);
    EXPECT_TRUE(settings.GetBoolValue("SystemLink", "AllowRemoteCabinets", false));
    EXPECT_EQ(settings.GetIntValue("SystemLink", "CabinetID", 0), 2);
    EXPECT_EQ(settings.GetIntValue("SystemLink", "Port", 0), 19800);
    EXPECT_EQ(settings.GetStringValue("SystemLink", "ServerAddress", ""), "192.0.2.7");
    EXPECT_FALSE(settings.GetBoolValue("SystemLink", "Enabled", true));
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 5);
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
