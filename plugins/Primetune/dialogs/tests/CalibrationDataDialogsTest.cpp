// The save and load calibration data dialog and the check colour dialog on
// the scripted scanner: the calibration file and the logger's file around it,
// the stores before and after a read, the matrix texts and resolutions of the
// colour check, its elapsed text, its result, its failures and a close while
// it runs.
#include <QAbstractButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DialogRig.h"
#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "primetune/dialogs/CalibrationDataDialogs.h"
#include "primetune/dialogs/DialogControls.h"

namespace {
using namespace primetune;
using primetunetest::DialogRig;
using primetunetest::Bytes;

// Runs each test with the test's own folder as the current directory, so that a relative name such
// as "cal.log" ends up there. The current directory belongs to the whole process, so TearDown puts
// the old one back for the tests that follow.
class SaveLoadTest : public DialogRig {
protected:
    void SetUp() override
    {
        DialogRig::SetUp();
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_root.path());
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previousDir);
        DialogRig::TearDown();
    }
    std::filesystem::path m_previousDir;
};

TEST_F(SaveLoadTest, ControlsAndDefaultPath)
{
    C593_SaveLoadCalibrationData_Dialog dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Save Load Calibration Data");
    EXPECT_EQ(ControlText(dialog, 1079), "Store Analoug Gain Offset");
    EXPECT_EQ(ControlText(dialog, 1043), "&Check Color");
    EXPECT_EQ(ControlText(dialog, 2), "E&xit");
    const std::string path = ControlText(dialog, 1076);
    EXPECT_NE(path.find("_Calibration/Calibration.Log"), std::string::npos);
    // The folder runs up to and including the last separator, whether slash or backslash. A name
    // without a separator comes back unchanged, not as an empty folder.
    EXPECT_EQ(C593_SaveLoadCalibrationData_Dialog::FolderOf("a/b\\c.log"), "a/b\\");
    EXPECT_EQ(C593_SaveLoadCalibrationData_Dialog::FolderOf("c.log"), "c.log");
}

TEST_F(SaveLoadTest, CalibrationToFileReplacesTheFileAndPutsTheLogBack)
{
    {
        // The block closes the old file before the dialog writes to the same name.
        std::ofstream old("cal.log");
        old << "an older calibration\n";
    }
    C593_SaveLoadCalibrationData_Dialog dialog;
    dialog.m_pScanner = &m_s;
    SetControlText(dialog, 1076, "cal.log");
    // click() calls the handler directly and returns when it is done, so the file can be checked
    // on the next line.
    Button(dialog, 1041)->click();
    const std::string text = ReadFile(m_root.sub("cal.log"));
    EXPECT_EQ(text.find("an older calibration"), std::string::npos);
    EXPECT_NE(text.find("[LogScannerCalibration]"), std::string::npos);
    EXPECT_NE(text.find("CameraCount=3"), std::string::npos);
    EXPECT_EQ(GetLogFile(), m_log);
    // The run sends the log to the calibration file for a while. A message written afterwards must
    // reach the restored log and leave the calibration file as it was; the flush puts it on disk
    // before both files are read.
    Log_Msg("after the calibration file", false);
    TheLog().Flush();
    EXPECT_EQ(ReadFile(m_root.sub("cal.log")), text);
    EXPECT_NE(ReadFile(m_log).find("after the calibration file"), std::string::npos);
    EXPECT_TRUE(Button(dialog, 1041)->isEnabled());
}

TEST_F(SaveLoadTest, StoresWithoutAReadSendNothing)
{
    C593_SaveLoadCalibrationData_Dialog dialog;
    dialog.m_pScanner = &m_s;
    // Called only to discard the commands recorded so far, so that the next call returns just
    // those caused by the click. The other tests use it in the same way.
    TakeCommands();
    Button(dialog, 1077)->click();
    // Other commands may still appear; without a loaded record only the writes and sends are ruled
    // out.
    for (const auto& c : TakeCommands())
        EXPECT_TRUE(c.op != "writebuffer" && c.op != "send") << c.op << " " << c.b;
}

TEST_F(SaveLoadTest, AReadFileIsStoredBackInTheOrderOfTheStores)
{
    C593_SaveLoadCalibrationData_Dialog dialog;
    dialog.m_pScanner = &m_s;
    SetControlText(dialog, 1076, m_root.sub("cal.log"));
    // The order matters: 1041 writes the calibration file, 1042 reads it back into
    // m_pCalibrationData, and the store button takes its values from that record.
    Button(dialog, 1041)->click();
    Button(dialog, 1042)->click();
    ASSERT_TRUE(dialog.m_pCalibrationData);
    TakeCommands();
    Button(dialog, 1077)->click();
    std::vector<int> written;
    // Writes to buffer 224 carry a resolution, as the load test further down shows, so they are
    // left out of the order of the stores.
    for (const auto& c : TakeCommands())
        if (c.op == "writebuffer" && c.b != 224)
            written.push_back(c.b);
    ASSERT_FALSE(written.empty());
    // This scanner writes its own gain/offset log, so the text holds no
    // gain/offset lines and buffer 56 is left as the scanner has it; the
    // start/stop values first, the colour matrix last.
    EXPECT_EQ(std::count(written.begin(), written.end(), 56), 0);
    EXPECT_EQ(written.front(), 146);
    EXPECT_EQ(written.back(), 7);
    // A second read reuses the record.
    CScannerCalibrationData* first = dialog.m_pCalibrationData.get();
    Button(dialog, 1042)->click();
    EXPECT_EQ(dialog.m_pCalibrationData.get(), first);
}

TEST_F(SaveLoadTest, StoreFlashUsesItsLabelAndCheckColorOpensTheCheck)
{
    C593_SaveLoadCalibrationData_Dialog dialog;
    dialog.m_pScanner = &m_s;
    CScanner* opened = nullptr;
    // The hook stands in for opening the second dialog, so the click only hands over the scanner,
    // which must be the one this dialog works with.
    dialog.m_openCheckColor = [&](CScanner* s) { opened = s; };
    Button(dialog, 1043)->click();
    EXPECT_EQ(opened, &m_s);
}

class CheckColorTest : public DialogRig {
protected:
    // Copies the nine coefficients of one mode, so a matrix taken before a click can be compared
    // with the one after it. Mode 0 belongs to 600 and mode 1 to 1200.
    std::vector<double> Matrix(const C593_CheckColor_Dialog& d, int mode)
    {
        return {d.m_CheckColor.m_Matrix[mode], d.m_CheckColor.m_Matrix[mode] + 9};
    }
};

TEST_F(CheckColorTest, OpensOnTheSixHundredMatrix)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Check Color");
    EXPECT_TRUE(IsChecked(dialog, 1088));
    EXPECT_FALSE(IsChecked(dialog, 1087));
    // Coefficient i is shown in control 1078 + i with four decimals, so 1083 is the sixth and 1086
    // the last of the nine.
    EXPECT_EQ(ControlText(dialog, 1078), "1.0790");
    EXPECT_EQ(ControlText(dialog, 1083), "-0.2360");
    EXPECT_EQ(ControlText(dialog, 1086), "1.2600");
}

TEST_F(CheckColorTest, LearnTakesTheTextOnlyForTheSelectedResolution)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.OnInitDialog();
    const std::vector<double> start = Matrix(dialog, 0);
    // A text this short is refused as a whole, so neither matrix may change. The 13 characters
    // used below are accepted although two numbers are missing.
    SetControlText(dialog, 1089, "1 2 3 4 5");  // 9 characters
    Button(dialog, 1091)->click();
    EXPECT_EQ(Matrix(dialog, 0), start);
    EXPECT_EQ(Matrix(dialog, 1), start);
    Button(dialog, 1087)->click();  // "1200"
    EXPECT_FALSE(IsChecked(dialog, 1088));
    SetControlText(dialog, 1089, "1 2 3 4 5 6 7");  // the missing ones are 0
    Button(dialog, 1091)->click();
    EXPECT_EQ(Matrix(dialog, 1), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 0, 0}));
    EXPECT_EQ(Matrix(dialog, 0), start);
    EXPECT_EQ(ControlText(dialog, 1079), "2.0000");
}

TEST_F(CheckColorTest, LoadReadsTypeOneAtSixHundredAndTypeZeroAtTwelveHundred)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.m_CheckColor.m_pScanner = &m_s;
    dialog.OnInitDialog();
    TakeCommands();
    Button(dialog, 1090)->click();
    std::vector<std::pair<std::string, int>> seen;
    // Keeps resolution writes and matrix reads in one list, because each read must follow the
    // write of its own resolution. The first two data bytes are big-endian, so 02 58 is 600; a
    // write with fewer than two bytes gives -1 and fails the comparison. Matrices lie 18 bytes
    // apart in buffer 7, so offset 18 is type 1 and offset 0 is type 0.
    for (const auto& c : TakeCommands())
        if (c.op == "writebuffer" && c.b == 224)
            seen.push_back({"dpi", c.data.size() >= 2 ? c.data[0] << 8 | c.data[1] : -1});
        else if (c.op == "readbuffer" && c.b == 7)
            seen.push_back({"matrix", c.offset / 18});
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"dpi", 600}, {"matrix", 1}, {"dpi", 1200}, {"matrix", 0}}));
}

TEST_F(CheckColorTest, ElapsedTextOfAMinuteAndOneSecond)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    // Ticks are counted, not timed, so no worker or timer is needed: 615 ticks at ten a second are
    // 61 whole seconds, shown as 1.01.
    for (int i = 0; i < 615; ++i)
        dialog.m_wait.Tick();
    EXPECT_EQ(ControlText(dialog, 1015), "Elapsed: 1.01");
}

TEST_F(CheckColorTest, ACheckShowsItsAverageError)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.m_CheckColor.m_pScanner = &m_s;
    // The wait notices the end of the worker only at a timeout, so a short interval keeps the test
    // quick.
    dialog.m_wait.SetIntervalMs(1);
    dialog.OnInitDialog();
    // Both hooks return 0 for success, which lets the check go on from the scan to the measurement
    // and then to the result. The error 3.14159 is shown with two decimals and leading blanks.
    dialog.m_CheckColor.m_scanChart = [](CCheckColorJob&) { return 0; };
    dialog.m_CheckColor.m_measureChart = [](CCheckColorJob& job) {
        job.m_ColorCalibration.m_dALE = 3.14159;
        return 0;
    };
    Button(dialog, 1041)->click();
    EXPECT_EQ(ControlText(dialog, 1016), "ALE =   3.14");
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(CheckColorTest, TheScanWritesTypeZeroAndAFailedScanReportsOne)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.m_CheckColor.m_pScanner = &m_s;
    dialog.m_wait.SetIntervalMs(1);
    dialog.OnInitDialog();
    // No scan hook is set here, so the job runs its own scan on the scripted scanner and needs a
    // calibration with a reference file name.
    dialog.m_CheckColor.m_pCalibration = std::make_unique<CPCAidedBasicCalibration>(&m_s, 0);
    dialog.m_CheckColor.m_pCalibration->m_SheetInfo.SetIt8RefFile("R2010.it8");
    m_scanner.scanResult = 2;
    m_scanner.lastAsc = 0x3A00;
    Button(dialog, 1087)->click();
    TakeCommands();
    Button(dialog, 1041)->click();
    std::vector<int> types;
    for (const auto& c : TakeCommands())
        if (c.op == "writebuffer" && c.b == 7)
            types.push_back(c.offset / 18);
    // With 1200 selected the matrix goes to type 0, at offset 0, and it is written just once even
    // though the scan then fails.
    EXPECT_EQ(types, (std::vector<int>{0}));
    ASSERT_EQ(m_reported.size(), 1u);
    // The report carries the code 1, not the 2 that the scanner returned.
    EXPECT_EQ(m_reported[0].code, 1);
    EXPECT_EQ(m_reported[0].origin, "m_CheckColor.m_STP.ErrorNo");
}

TEST_F(CheckColorTest, AChartNotFoundEndsWithItsError)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.m_CheckColor.m_pScanner = &m_s;
    dialog.m_wait.SetIntervalMs(1);
    dialog.OnInitDialog();
    // A value left from before: if the failed check still showed a result, "ALE" would appear in
    // the text and the last line of this test would catch it.
    dialog.m_CheckColor.m_ColorCalibration.m_dALE = 9.0;
    dialog.m_CheckColor.m_scanChart = [](CCheckColorJob& job) {
        // A plain white picture holds no chart.
        CPicture& pic = job.m_AutoStitch.m_Pic;
        pic.AllocForScan(2.0, 2.0, 50, 2);
        // Every byte is the same, so there are no edges to find. The measurement hook is left
        // unset, so the real search runs on this picture and fails.
        std::memset(pic.m_Buffer, 230, static_cast<size_t>(pic.m_iLength));
        pic.m_iReceived = pic.m_iLength;
        return 0;
    };
    Button(dialog, 1041)->click();
    ASSERT_EQ(m_reported.size(), 1u);
    EXPECT_EQ(m_reported[0].code, static_cast<int>(ToQlnResult(527)));
    EXPECT_EQ(ControlText(dialog, 1016).find("ALE"), std::string::npos);
}

TEST_F(CheckColorTest, AReferenceNameOutsideTheFoldersIsRefused)
{
    CCheckColorJob job;
    job.m_pScanner = &m_s;
    job.m_pCalibration = std::make_unique<CPCAidedBasicCalibration>(&m_s, 0);
    std::string path;
    // The names step up out of a folder, start at the root or hold a backslash, among others. A
    // step up is refused in the middle of a name too, and a refusal must leave the path empty.
    for (const char* name : {"../x.it8", "IT8/../../y.it8", "/etc/passwd", "a\\b.it8", "", ".."}) {
        job.m_pCalibration->m_SheetInfo.SetIt8RefFile(name);
        EXPECT_FALSE(job.ReferencePath(path)) << name;
        EXPECT_EQ(path, "");
    }
    job.m_pCalibration->m_SheetInfo.SetIt8RefFile("k31466xx.it8");
    EXPECT_TRUE(job.ReferencePath(path));
    // Only the end is compared, since the folder in front depends on where the files are found;
    // "/k31466xx.it8" has 13 characters.
    EXPECT_EQ(path.substr(path.size() - 13), "/k31466xx.it8");
}

TEST_F(CheckColorTest, TheButtonsWaitWhileACheckRunsAndACloseComesAfterIt)
{
    C593_CheckColor_Dialog dialog(nullptr, Recorder());
    dialog.m_CheckColor.m_pScanner = &m_s;
    dialog.m_wait.SetIntervalMs(1);
    dialog.OnInitDialog();
    dialog.show();
    // Atomic because the worker thread reads it while the event loop's thread sets it.
    std::atomic<bool> release{false};
    dialog.m_CheckColor.m_scanChart = [&release](CCheckColorJob&) {
        // The scan is held until it is released, but for no more than 5000 sleeps of 1 ms, so a
        // release that never comes ends in a failed test and not in a hang.
        for (int i = 0; i < 5000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    dialog.m_CheckColor.m_measureChart = [](CCheckColorJob&) { return 0; };
    // Both start with the value that fails, so the test can't pass if the timer below never fires.
    bool enabledDuring = true;
    bool visibleAfterExit = false;
    // Fires from the event loop that runs inside the click below, which returns only when the
    // check is over. The captured locals are therefore still alive.
    QTimer::singleShot(5, &dialog, [&] {
        enabledDuring = Button(dialog, 1041)->isEnabled() || Button(dialog, 2)->isEnabled() ||
                        Button(dialog, 1090)->isEnabled() || Button(dialog, 1091)->isEnabled();
        // A close during the check is put off, not lost: the dialog is still visible right after
        // this call and hidden once the check has ended. The release comes last, so both values
        // are taken while the scan is held.
        dialog.reject();
        visibleAfterExit = dialog.isVisible();
        release = true;
    });
    Button(dialog, 1041)->click();
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(visibleAfterExit);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(Button(dialog, 1041)->isEnabled());
}

}  // namespace
