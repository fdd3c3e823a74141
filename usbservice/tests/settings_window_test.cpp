// The settings window against a block made as the service makes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QPushButton>
#include <cstdlib>
#include <unistd.h>

#include "platform/clock.h"
#include "qln_test_root.h"
#include "settings_window.h"
#include "shared_request_block.h"

namespace usbservice {
namespace {

// The application of the tests, ended after the last test and before the
// process's exit handlers (Qt's own clean-up of icons and fonts runs in it).
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() {
    static int argc = 1;
    static char name[] = "usbservice_settings_tests";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR"))
            QDir().mkpath(QString::fromUtf8(bin) + "/screenshots");
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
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
    CSettingsDialog dialog([](const std::string&) { return 0; });
    EXPECT_EQ(dialog.edit()->text().toStdString(), "3");
    // Only the service's levels 0 to 4 are taken: anything else leaves OK
    // and Apply greyed and writes nothing.
    for (const char* bad : {"9", "5", "-1", "", "42"}) {
        dialog.edit()->setText(bad);
        EXPECT_FALSE(dialog.applyButton()->isEnabled()) << bad;
        EXPECT_FALSE(dialog.okButton()->isEnabled()) << bad;
        dialog.applyButton()->click();
        EXPECT_EQ(block.View().TraceLevel(), 3u) << bad;
    }
    int pos = 0;
    QString typed = "7";
    EXPECT_EQ(dialog.edit()->validator()->validate(typed, pos), QValidator::Invalid);
    dialog.edit()->setText("1");
    dialog.applyButton()->click();
    EXPECT_EQ(block.View().TraceLevel(), 1u);
    std::string restarted;
    CSettingsDialog withRestart([&](const std::string& t) {
        restarted = t;
        return 0;
    });
    withRestart.edit()->setText("4");
    withRestart.restartButton()->click();
    EXPECT_EQ(restarted, "4");
    EXPECT_EQ(block.View().TraceLevel(), 4u);  // the Apply after the restart
    EXPECT_TRUE(withRestart.restartButton()->isEnabled());
    EXPECT_EQ(withRestart.resultLabel()->text().toStdString(), "Spanlar Service was restarted.");
    EXPECT_EQ(CSettingsModel::RestartArguments("12345"), (std::vector<std::string>{"", "-t:1234"}));
    // A block word above 4 shows 0.
    block.View().SetTraceLevel(7);
    EXPECT_EQ(CSettingsModel::InitialText(), "0");
}

// Restart shows what systemctl made of it; a failed restart applies nothing.
TEST(UsbServiceSettings, RestartShowsTheResultOfSystemctl) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    App();
    SharedRequestBlock block(true, ::getegid());
    ASSERT_TRUE(block.OpenSharedBlock());
    block.View().SetTraceLevel(1);
    struct Case {
        int status;
        const char* says;
    } cases[] = {
        {1, "Restart failed: systemctl restart spanlar-service.service ended with status 1"},
        {5, "ended with status 5"},
        {-1, "Restart failed: systemctl could not be started."},
    };
    for (const Case& c : cases) {
        CSettingsDialog dialog([&](const std::string&) { return c.status; });
        dialog.edit()->setText("3");
        dialog.restartButton()->click();
        EXPECT_FALSE(dialog.resultLabel()->isHidden());
        EXPECT_NE(dialog.resultLabel()->text().toStdString().find(c.says), std::string::npos)
            << dialog.resultLabel()->text().toStdString();
        EXPECT_EQ(block.View().TraceLevel(), 1u);
        EXPECT_TRUE(dialog.restartButton()->isEnabled());
    }
}

// The window is laid out, not fixed: it grows with its texts and fonts, and
// carries its icon. A screenshot of it lands in the build folder.
TEST(UsbServiceSettings, LaidOutWithItsIcon) {
    plat::testing::TempRoot root;
    App();
    CSettingsDialog dialog([](const std::string&) { return 1; });
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize());
    ASSERT_NE(dialog.layout(), nullptr);
    dialog.restartButton()->click();  // a long text below the level
    dialog.show();
    QApplication::processEvents();
    dialog.adjustSize();
    const QSize size = dialog.sizeHint();
    for (QWidget* w : {static_cast<QWidget*>(dialog.edit()), static_cast<QWidget*>(dialog.okButton()),
                       static_cast<QWidget*>(dialog.restartButton()), static_cast<QWidget*>(dialog.resultLabel())}) {
        const QRect r(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), dialog.size()).contains(r)) << w->metaObject()->className();
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
    }
    EXPECT_GT(size.width(), 0);
    // The long result wraps within the window rather than widening it past its texts.
    EXPECT_GT(dialog.resultLabel()->height(), dialog.resultLabel()->fontMetrics().height());
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
        dialog.grab().save(QString::fromUtf8(bin) + "/screenshots/spanlar-service-settings@" + scale + ".png");
    }
}

}  // namespace
}  // namespace usbservice
