// The USB 3 dialog against the network scanner emulator, offscreen: AutoRun
// starts the check by itself and closes the dialog at its end, the report
// texts reach the text view on the dialog's thread, Exit does nothing while
// the check runs, and the item ends with the check's code.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "EmulatorStationTest.h"
#include "checkbench/checks/CheckUSB3Dialog.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCheckItems.h"

namespace usb3test {
namespace {

using namespace qln::checkbench;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "checkbench_usb3_dialog_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class Usb3Dialog : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-USB3D", "USB3D0000001"));
        HookLibrary("usb3dialog.log");
        m_id = NetworkScannerId(m_s);
        ASSERT_GE(m_id, 100);
        ASSERT_EQ(m_s.OpenScanner(m_id, false), 0);
    }
    int m_id = 0;
};

TEST_F(Usb3Dialog, AutoRunChecksShowsTheLinesOnTheDialogsThreadAndCloses)
{
    CheckUSB3ParamRecord settings;
    settings.AutoRun = true;
    settings.Times4Mb = 3;
    settings.AlwaysUseError = true;
    CResults_CheckUSB3 results;
    auto wrapper = std::make_unique<CScanner>();
    wrapper->AttachHandle(m_s.GetHandle());
    CCheckUSB3 check(std::move(wrapper), &settings, &results);
    CCheckUSB3Dialog dialog(check, true);
    const std::thread::id gui = std::this_thread::get_id();
    bool offThread = false;
    bool exitIgnored = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Exit while the check runs leaves the dialog open.
        if (dialog.Running() && !exitIgnored) {
            auto* exit = dialog.findChild<QPushButton*>("2");
            EXPECT_FALSE(exit->isEnabled());
            dialog.reject();
            exitIgnored = dialog.isVisible() && dialog.Running();
        }
    });
    // Every change of the text view happens on the dialog's thread.
    int changes = 0;
    dialog.TextView().m_changeHook = [&](const std::string&, const std::string&) {
        ++changes;
        offThread = offThread || std::this_thread::get_id() != gui;
    };
    poll.start(1);
    EXPECT_EQ(dialog.objectName(), "10514");
    dialog.DoModal();
    poll.stop();
    EXPECT_TRUE(exitIgnored);
    EXPECT_FALSE(offThread);
    EXPECT_GT(changes, 7);
    EXPECT_EQ(check.Result(), 0);
    EXPECT_EQ(results.m_iSucceeded4MbTransfers, 3);
    const CDrawSimpleTextView& view = dialog.TextView();
    EXPECT_EQ(view.Line(0), "Connect USB3");
    EXPECT_EQ(view.Line(1), "Connect USB3::OK");
    EXPECT_EQ(view.Line(2), "Do USB3 Data Transition Test");
    // The passes replace the last line, "Transfer test data." first.
    EXPECT_EQ(view.Line(3), "3/3 Read 4194304 BYTES without errors");
    EXPECT_EQ(view.Line(4), "Do USB3 Data Transition Test DONE.");
    EXPECT_EQ(view.Line(5), "Connect USB2");
    EXPECT_EQ(view.Line(6), "Connect USB2::OK");
    EXPECT_EQ(view.LineCount(), 7);
    EXPECT_FALSE(dialog.findChild<QPushButton*>("1")->isVisible());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("8037")->isVisible());
    EXPECT_EQ(dialog.findChild<QPushButton*>("8038")->text(), "Check USB3");
}

TEST(Usb3DialogText, ElapsedTextCountsMinutesTensAndSeconds)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "Elapsed: 0.00"}, {10, "Elapsed: 0.01"}, {590, "Elapsed: 0.59"}, {600, "Elapsed: 1.00"},
        {1234, "Elapsed: 2.03"}};
    for (const auto& [passes, text] : cases) EXPECT_EQ(CCheckUSB3Dialog::ElapsedText(passes), text) << passes;
}

}  // namespace
}  // namespace usb3test
