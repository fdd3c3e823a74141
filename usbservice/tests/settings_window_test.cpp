// The settings window against a block made as the service makes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <unistd.h>

#include "platform/clock.h"
#include "qln_test_root.h"
#include "settings_window.h"
#include "shared_request_block.h"

namespace usbservice {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "usbservice_settings_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

TEST(UsbServiceSettings, WithoutServiceShowsZeroAndApplyChangesNothing) {
    plat::testing::TempRoot root;
    App();
    EXPECT_FALSE(CSettingsModel::ServiceRunning());
    CSettingsDialog dialog(nullptr);
    EXPECT_EQ(dialog.edit()->text().toStdString(), "0");
    EXPECT_EQ(dialog.edit()->maxLength(), 2);
    EXPECT_FALSE(CSettingsModel::ApplyTraceLevel("3"));
}

TEST(UsbServiceSettings, ReadsAndAppliesTheTraceLevel) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    App();
    SharedRequestBlock block(true, ::getegid());
    ASSERT_TRUE(block.OpenSharedBlock());
    block.View().SetTraceLevel(3);
    CSettingsDialog dialog([](const std::string&) {});
    EXPECT_EQ(dialog.edit()->text().toStdString(), "3");
    dialog.edit()->setText("9");  // out of range: nothing written
    dialog.applyButton()->click();
    EXPECT_EQ(block.View().TraceLevel(), 3u);
    dialog.edit()->setText("1");
    dialog.applyButton()->click();
    EXPECT_EQ(block.View().TraceLevel(), 1u);
    std::string restarted;
    CSettingsDialog withRestart([&](const std::string& t) { restarted = t; });
    withRestart.edit()->setText("4");
    withRestart.restartButton()->click();
    EXPECT_EQ(restarted, "4");
    EXPECT_EQ(block.View().TraceLevel(), 4u);  // the Apply after the restart
    EXPECT_TRUE(withRestart.restartButton()->isEnabled());
    EXPECT_EQ(CSettingsModel::RestartArguments("12345"), (std::vector<std::string>{"", "-t:1234"}));
    // A block word above 4 shows 0.
    block.View().SetTraceLevel(7);
    EXPECT_EQ(CSettingsModel::InitialText(), "0");
}

}  // namespace
}  // namespace usbservice
