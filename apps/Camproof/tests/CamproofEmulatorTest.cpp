// The application object with the built camera adjustment plug-in against
// the emulator's K-plate station (the camera adjustment preset of the
// plug-in's own tests), in a Qt host as the program makes it, offscreen:
// the item finds the station itself, its camera adjustment dialog comes up
// and scans until the test closes it, and everything is freed. Then the
// program itself, started as a user starts it, on the same station: it scans
// until the end of the session cancels the dialog, and ends with 0; a second
// start meanwhile finds the scanner reserved and ends with 0 too.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <typeinfo>

#include "CamproofProgramRun.h"
#include "EmulatorStation.h"
#include "camproof/CamproofApp.h"
#include "emulator/kplate_preset.h"
#include "operator/OperatorPrompt.h"

// Fontconfig keeps its configuration until the process ends (Qt never frees
// it); the leak checker is told so, and only that.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Image data the station sent (reads with a data phase).
int ImageReads(const qlnemu::CScannerEmulator& emulator)
{
    int reads = 0;
    for (const qlnemu::CommandLogEntry& e : emulator.CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.dataIn > 0)
            ++reads;
    return reads;
}

void StartKPlateStation(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station)
{
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "", "QLNEMU-CPF", "CPF000000001", [](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
        s.kplates.settleBlocks = 0;
    }));
    station.emulator->ClearCommandLog();
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "Camproof";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(CamproofEmulator, TheItemFindsTheStationItselfAndItsCameraAdjustmentDialogScansUntilClosed)
{
    App();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    ASSERT_NO_FATAL_FAILURE(StartKPlateStation(root, station));

    qln::camproof::CStandardErrorPrompt prompt;
    qln::op::ScopedOperatorPrompt scope(prompt);
    std::string dialog;
    std::string button;
    int polls = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible())
            return;
        auto* cameraAdjust = modal->findChild<QAbstractButton*>("1108");
        if (cameraAdjust == nullptr)
            return;
        dialog = typeid(*modal).name();
        button = cameraAdjust->text().toStdString();
        if (++polls == 40)
            modal->reject();
    });
    poll.start(5);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(qln::camproof::CCamproofApp(OPTOTUNE_PLUGIN).InitInstance());
    const std::string said = testing::internal::GetCapturedStderr();
    poll.stop();

    EXPECT_GE(polls, 40);
    EXPECT_NE(dialog.find("Oscilloscope_Dialog"), std::string::npos) << dialog;
    EXPECT_EQ(button, "Camera Adjust");
    EXPECT_EQ(said.find("No Vardo/VardoX scanner found"), std::string::npos) << said;
    // The station saw the item's scans: image data read while the dialog ran.
    EXPECT_GT(ImageReads(*station.emulator), 0);
    station.Stop();
}

TEST(CamproofEmulator, TheProgramScansOnTheStationUntilTheEndOfTheSessionAndEndsWithZero)
{
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    ASSERT_NO_FATAL_FAILURE(StartKPlateStation(root, station));
    // The scanner library the plug-in's binding loads goes with the plug-in
    // at the end; what it still held would read as leaks in the leak check
    // at exit, so the child keeps it mapped, as the in-process tests do.
    camprooftest::Program program(CAMPROOF_PROGRAM, qlntest::LibraryTestRoot::root(), {}, "camproof.out",
                                  {"LD_PRELOAD=" + ScanFwd_GetLibraryPath()});
    bool scanning = false;
    for (int waited = 0; waited < 30000 && !scanning; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        scanning = ImageReads(*station.emulator) >= 5;
    }
    EXPECT_TRUE(scanning) << program.Output();
    // A second start while the first holds the scanner: the item's open
    // answers for the busy scanner as it does in the suite, and it ends.
    {
        camprooftest::Program second(CAMPROOF_PROGRAM, qlntest::LibraryTestRoot::root(), {}, "second.out",
                                     {"LD_PRELOAD=" + ScanFwd_GetLibraryPath()});
        EXPECT_EQ(second.Wait(), 0) << second.Output();
        EXPECT_NE(second.Output().find("reserved by another application"), std::string::npos) << second.Output();
    }
    program.Terminate();
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    EXPECT_EQ(program.Output().find("No Vardo/VardoX scanner found"), std::string::npos) << program.Output();
    // The item gave the scanner back before the program ended.
    const std::vector<qlnemu::CommandLogEntry> log = station.emulator->CommandLog();
    ASSERT_FALSE(log.empty());
    bool disconnected = false;
    for (const qlnemu::CommandLogEntry& e : log)
        disconnected = disconnected || e.kind == qlnemu::LogKind::Disconnected;
    EXPECT_TRUE(disconnected);
    station.Stop();
}

}  // namespace
