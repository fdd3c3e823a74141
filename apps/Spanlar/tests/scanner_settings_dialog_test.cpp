// The scanner settings dialog offscreen over the stand-in scanner library:
// its set-up from the pages read, the field rules as the user meets them,
// OK's results, and its screenshots (default ports, an automatic address).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <cstdlib>

#include "network_settings_test_support.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/dialogs/ScannerSettingsDlg.h"
#include "spanlar_test_support.h"

namespace network_settings_test {

namespace op = qln::op;

// Drives CScannerSettingsDlg without a display, against a fake scanner that supplies the pages and
// records the commands sent. SetUp() prepares the scanner and device; a test then changes what it
// needs before Open(), because the dialog loads its contents during set-up. After that the test
// works the widgets and checks them, the dialog's result, the scanner's recorded commands and the
// questions caught by the scripted prompt.
class ScannerSettingsDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than local to this call.
        static int argc = 1;
        static char name[] = "spanlar_dialogs_tests";
        static char* argv[] = {name, nullptr};
        // No display is needed (nor assumed): the dialog is drawn offscreen.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt allows one application object per process. It is created only if none exists, and it
        // is left alive for later suites.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    // The fake goes in before the device is opened, so that Open() reaches it. The properties
    // describe a network scanner; the two password tests raise the advanced features from 2 to 3
    // before the dialog opens.
    void SetUp() override {
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        ASSERT_EQ(device.Open(), 0);
        device.Close();
        device.SetNumericProperty(naDataTransferSupport, 16);
        device.SetNumericProperty(naAdvancedScannerFeatures, 2);
        device.SetNumericProperty(naConnectionType, kConnectionNetwork);
        // Called on the class rather than on this fixture's device, so that rejections counted in
        // one test do not carry over into the next.
        CScannerDevice::ResetPasswordRejections();
    }
    // Takes the fake out while the scanner member still exists; the members are destroyed only
    // after TearDown().
    void TearDown() override { InstallFakeScanner(nullptr); }
    // Runs the set-up directly instead of exec(), which would block in its own event loop. The
    // test can therefore click and inspect freely, and result() still tells how the dialog was
    // closed. The device must be set before OnInitDialog().
    std::unique_ptr<CScannerSettingsDlg> Open() {
        auto dlg = std::make_unique<CScannerSettingsDlg>(&window);
        dlg->SetScannerDevice(&device);
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        QApplication::processEvents();
        return dlg;
    }
    void Shot(CScannerSettingsDlg& dlg, const char* name) {
        const QPixmap shot = dlg.grab();
        EXPECT_FALSE(shot.isNull());
        // Without QLN_TEST_BINARY_DIR only the grab itself is checked and no file is written. The
        // scale factor is part of the file name, so runs at different scales do not overwrite each
        // other: a name ends in @1.png when none is set.
        if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
            const QString folder = QString::fromUtf8(bin) + "/screenshots";
            QDir().mkpath(folder);
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
            EXPECT_TRUE(shot.save(folder + "/" + name + "@" + scale + ".png"));
        }
    }

    spanlar_test::InstalledRoot root;
    op::ScriptedPrompt prompt;
    // Refers to prompt, so it has to be declared after it; members are destroyed in reverse order,
    // and the prompt outlives its installation.
    op::ScopedOperatorPrompt installed{prompt};
    NetworkScanner scanner;
    CScannerDevice device{100};
    RecordingWindow window;
};

TEST_F(ScannerSettingsDialogTest, DefaultPortsAreShownDisabledWithTheSecondPortScreenshot) {
    auto dlg = Open();
    EXPECT_TRUE(dlg->windowTitle().startsWith("Scanner: "));
    EXPECT_TRUE(dlg->windowTitle().endsWith(" - Settings"));
    EXPECT_TRUE(dlg->DefaultPorts()->isChecked());
    EXPECT_EQ(dlg->ScanningPort()->value(), 58170);
    EXPECT_EQ(dlg->DetectionPort()->value(), 58169);
    EXPECT_FALSE(dlg->ScanningPort()->isEnabled());
    // The label shows the port after the scanning port: 58170 + 1 = 58171.
    EXPECT_EQ(dlg->SecondPortLabel()->text(), "( + 58171 )");
    EXPECT_TRUE(dlg->Fixed()->isChecked());
    EXPECT_EQ(dlg->AddressField(0)->text(), "127.0.0.2");
    EXPECT_EQ(dlg->AddressField(1)->text(), "255.0.0.0");
    EXPECT_FALSE(dlg->AddressField(3)->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->MessageLine()->isVisibleTo(dlg.get()));
    // A network scanner's Ethernet port cannot be switched off from here.
    EXPECT_FALSE(dlg->EthernetCheck()->isEnabled());
    EXPECT_TRUE(dlg->PasswordButton()->isVisibleTo(dlg.get()));
    Shot(*dlg, "spanlar-scanner-settings-default-ports");
}

TEST_F(ScannerSettingsDialogTest, AnAutomaticAddressShowsTheNetworkStateScreenshot) {
    // The stored address and gateway end in .3 and .1, the current network state in .77 and .254.
    // The fields checked below thus reveal which of the two sources the dialog shows.
    scanner.SetPages(Ip("10.1.2.3"), 0xFFFFFF00u, Ip("10.1.2.1"), 0, 4000, 3999, true, true, "Scanner_7");
    scanner.SetNetworkState("10.1.2.77", "10.1.2.254", "255.255.255.0");
    auto dlg = Open();
    EXPECT_TRUE(dlg->Automatic()->isChecked());
    EXPECT_EQ(dlg->AddressField(0)->text(), "10.1.2.77");
    EXPECT_EQ(dlg->AddressField(1)->text(), "255.255.255.0");
    EXPECT_EQ(dlg->AddressField(2)->text(), "10.1.2.254");
    EXPECT_FALSE(dlg->AddressField(0)->isEnabled());
    EXPECT_TRUE(dlg->OwnPorts()->isChecked());
    EXPECT_EQ(dlg->ScanningPort()->value(), 4000);
    // The stored name Scanner_7 contains an underscore, which is enough to show the info button
    // without any typing.
    EXPECT_TRUE(dlg->HostNameInfo()->isVisibleTo(dlg.get()));
    Shot(*dlg, "spanlar-scanner-settings-automatic-address");
    // "Use the following " brings back the address read.
    dlg->Fixed()->setChecked(true);
    EXPECT_EQ(dlg->AddressField(0)->text(), "10.1.2.3");
    EXPECT_TRUE(dlg->AddressField(0)->isEnabled());
}

TEST_F(ScannerSettingsDialogTest, OkWithoutAChangeClosesWithFive) {
    auto dlg = Open();
    // Drops the commands recorded while the dialog opened, so the check for sends sees only what
    // OK causes.
    scanner.commands.clear();
    dlg->OkButton()->click();
    EXPECT_EQ(dlg->result(), kModalNothingChanged);
    EXPECT_TRUE(scanner.Of("send").empty());
}

TEST_F(ScannerSettingsDialogTest, ADetectionPortOnTheScanningPortMovesBelowIt) {
    // Ports other than the defaults are needed here, because with the default ones the port fields
    // are disabled.
    scanner.SetPages(Ip("127.0.0.2"), 0xFF000000u, 0, 0, 4000, 3000, false, true, "s");
    auto dlg = Open();
    ASSERT_TRUE(dlg->ScanningPort()->isEnabled());
    // Scanning on 4000 also takes 4001, the second port. Both values are therefore refused for
    // detection and become 4000 - 1 = 3999.
    dlg->DetectionPort()->setValue(4001);
    EXPECT_EQ(dlg->DetectionPort()->value(), 3999);
    dlg->DetectionPort()->setValue(4000);
    EXPECT_EQ(dlg->DetectionPort()->value(), 3999);
    dlg->ScanningPort()->setValue(5000);
    EXPECT_EQ(dlg->SecondPortLabel()->text(), "( + 5001 )");
}

TEST_F(ScannerSettingsDialogTest, AnUnderscoreShowsTheInfoButtonAndTheNameIsStillTaken) {
    auto dlg = Open();
    EXPECT_FALSE(dlg->HostNameInfo()->isVisibleTo(dlg.get()));
    dlg->HostNameEdit()->setFocus();
    dlg->HostNameEdit()->selectAll();
    // Inserting over the selection replaces the old name instead of adding to it.
    dlg->HostNameEdit()->insert("my_scanner");
    EXPECT_TRUE(dlg->HostNameInfo()->isVisibleTo(dlg.get()));
    dlg->HostNameInfo()->click();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextHostNameInfo);
    dlg->OkButton()->click();
    EXPECT_EQ(dlg->result(), kModalHostNameChanged);
    // One write shows that the underscore only offers information and does not keep the name from
    // being applied.
    EXPECT_EQ(scanner.Sends(kSetting, 2).size(), 1u);
}

TEST_F(ScannerSettingsDialogTest, AFailedFirstReadSaysSoAndDisablesOk) {
    // Has to be in place before Open(), since the first read happens during set-up. The dialog
    // still opens, but with the message shown and OK disabled.
    scanner.lastRead[kSetting << 16 | 3] = Answer{0, Bytes(2, 0)};
    auto dlg = Open();
    EXPECT_TRUE(dlg->MessageLine()->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->MessageLine()->text(), kTextReadFailed);
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
}

TEST_F(ScannerSettingsDialogTest, AFailedApplyWarnsAndDisablesOk) {
    auto dlg = Open();
    // Set after Open(), so the reading succeeds and only the write made by OK fails. The key ends
    // in 2, the same number the other tests use to count host name writes.
    scanner.senseOf[kSetting << 16 | 2] = 0x2602;
    dlg->HostNameEdit()->setText("other");
    dlg->OkButton()->click();
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextUpdateFailed);
    // A failed apply leaves the dialog open behind the warning, with OK disabled.
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ScannerSettingsDialogTest, ThePasswordTypedForTheDialogGoesWhenItCloses) {
    device.SetNumericProperty(naAdvancedScannerFeatures, 3);
    window.password = "secret";
    auto dlg = Open();
    EXPECT_TRUE(dlg->Model().HasStoredPassword());
    dlg->HostNameEdit()->setText("renamed");
    dlg->OkButton()->click();
    EXPECT_EQ(dlg->result(), kModalHostNameChanged);
    // The write carried the password's block, then the password went.
    ASSERT_EQ(scanner.Sends(kSetting, 2).size(), 1u);
    // The dialog object still exists here, so the password was dropped by closing and not by
    // destruction.
    EXPECT_FALSE(dlg->Model().HasStoredPassword());
}

TEST_F(ScannerSettingsDialogTest, ACancelledPasswordClosesTheSetUp) {
    device.SetNumericProperty(naAdvancedScannerFeatures, 3);
    window.passwordGiven = false;
    CScannerSettingsDlg dlg(&window);
    dlg.SetScannerDevice(&device);
    // Uses exec() because Open() expects the set-up to succeed. Nothing is clicked: the refused
    // password alone has to end the dialog with kModalCancel, otherwise this call would keep
    // waiting.
    EXPECT_EQ(dlg.exec(), kModalCancel);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextPasswordProtected);
}

}  // namespace network_settings_test
