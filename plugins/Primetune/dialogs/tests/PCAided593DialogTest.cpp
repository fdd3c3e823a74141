// The PC-aided basic calibration dialog for 593 scanners on the scripted
// scanner: the DPI radios, a gray scanner, the view's drawing modes, the
// print header, the work-area layout, the export's files and questions and
// its refusals, and the gray test report offered on generation 5.
#include <QAbstractButton>

#include <filesystem>
#include <fstream>

#include "DialogRig.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"

namespace {
using namespace primetune;
using primetunetest::DialogRig;
using primetunetest::Bytes;

// The dialog works on a raw pointer to m_cal, so the calibration has to outlive it. Open replaces
// m_cal, which means a dialog from an earlier Open must be gone before the next call. The tests
// here keep the dialog in a local variable, which is destroyed before the fixture's members.
class Dialog593Test : public DialogRig {
protected:
    // Every seam is replaced before OnInitDialog, because the opening itself already reads the
    // profiles through m_steps.readProfiles. Settings that shape this read, such as m_graySetsOnly
    // or m_readResult, must therefore be made before Open is called.
    std::unique_ptr<C593_PCAidedBasicCalibration_Dialog> Open(bool init = true)
    {
        m_cal = std::make_unique<CPCAidedBasicCalibration>(&m_s, 1);
        auto d = std::make_unique<C593_PCAidedBasicCalibration_Dialog>(nullptr, m_cal.get());
        d->m_report = Recorder();
        d->m_showMessage = [this](const std::string& t) { m_messages.push_back(t); };
        d->m_wait.SetIntervalMs(1);
        d->m_serviceFolder = [this] { return m_root.sub("Service"); };
        d->m_openFolder = [this](const std::string& f) { m_opened.push_back(f); };
        d->m_steps.readProfiles = [this](CPCAidedBasicCalibration& c) {
            // Each read gives the set and kind and the selected resolution.
            const int dpi = m_s.GetResolution();
            // Logged at each read, so a test can tell both how often the profiles were read and
            // which mode was selected at that moment.
            m_reads.push_back(dpi);
            for (int set = 0; set < 4; ++set)
                for (int kind = 0; kind < 4; ++kind) {
                    // The first byte tells mode, set and kind apart: 600 dpi, set 3, kind 3 gives
                    // 6 + 30 + 3 = 39, and the following bytes count up by one.
                    auto& v = c.m_ScannerProfiles[set].Kind[kind];
                    // Leaves sets 0 to 2 empty and fills set 3, the one that colour 4 shows. The
                    // clear matters because an earlier read may have filled them.
                    if (m_graySetsOnly && set < 3) {
                        v.clear();
                        continue;
                    }
                    v.assign(static_cast<size_t>(m_profileLength), 0);
                    for (size_t i = 0; i < v.size(); ++i)
                        v[i] = static_cast<uint8_t>(dpi / 100 + 10 * set + kind + i);
                }
            // The length is shared by the first three cameras, 30 / 3 = 10 pixels each, and the
            // others get 0. A length not divisible by 3 would make the camera sum smaller than the
            // profile.
            for (int cam = 0; cam < 8; ++cam)
                c.m_iScannerProfilePixels[cam] = cam < 3 ? m_profileLength / 3 : 0;
            // The result is returned after the profiles were filled, so a scripted failure still
            // leaves data in the calibration.
            return m_readResult;
        };
        if (init)
            d->OnInitDialog();
        return d;
    }

    std::unique_ptr<CPCAidedBasicCalibration> m_cal;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_opened;
    // The resolutions in the order of the reads; {300, 600} means one read on opening and one
    // after a change of mode.
    std::vector<int> m_reads;
    int m_profileLength = 30;
    bool m_graySetsOnly = false;
    int m_readResult = 0;
};

TEST_F(Dialog593Test, OpensAsAViewerOfTheFirstMode)
{
    auto d = Open();
    EXPECT_EQ(d->windowTitle().toStdString(), "PC Aided Basic Calibration");
    // These controls exist in this dialog too but are hidden, so code that reads or sets them by
    // number still finds them.
    for (int id : {1041, 1014, 1038, 1037, 1015, 1044, 1057, 1074, 1039, 1016, 1021})
        EXPECT_TRUE(Control(*d, id)->isHidden()) << id;
    EXPECT_FALSE(Control(*d, 1020)->isHidden());
    EXPECT_FALSE(Control(*d, 1043)->isHidden());
    // Two modes: "Use 2" hidden, the others carry their resolutions.
    EXPECT_EQ(ControlText(*d, 1072), "&300");
    EXPECT_EQ(ControlText(*d, 1073), "&600");
    EXPECT_TRUE(Control(*d, 1075)->isHidden());
    EXPECT_FALSE(Control(*d, 1071)->isHidden());
    EXPECT_TRUE(IsChecked(*d, 1072));
    // Opening reads the profiles once, for the first mode, without a click on any button.
    EXPECT_EQ(m_reads, (std::vector<int>{300}));
    EXPECT_TRUE(Control(*d, 1040)->isEnabled());
    EXPECT_TRUE(d->m_bProfilesLoaded);
    // The other mode's radio reads that mode.
    Button(*d, 1073)->click();
    EXPECT_EQ(m_reads, (std::vector<int>{300, 600}));
    EXPECT_FALSE(IsChecked(*d, 1072));
}

TEST_F(Dialog593Test, OneModeHasNoDpiGroupAndWritesNoMode)
{
    SetModes({400});
    Reread();
    // Empties the command log, so that what preparing the scanner sent does not count in the check
    // on buffer 224 below.
    TakeCommands();
    auto d = Open();
    for (int id : {1071, 1072, 1073, 1075})
        EXPECT_TRUE(Control(*d, id)->isHidden()) << id;
    // With a single resolution there is nothing to switch, so neither the opening nor the profile
    // read writes buffer 224.
    EXPECT_TRUE(Commands("writebuffer", 224).empty());
    EXPECT_EQ(m_reads.size(), 1u);
}

TEST_F(Dialog593Test, AGrayScannerShowsOnlyGray)
{
    SetGray();
    Reread();
    auto d = Open();
    EXPECT_TRUE(Control(*d, 1033)->isHidden());
    EXPECT_TRUE(Control(*d, 1034)->isHidden());
    EXPECT_TRUE(Control(*d, 1035)->isHidden());
    EXPECT_FALSE(Control(*d, 1032)->isHidden());
    EXPECT_TRUE(IsChecked(*d, 1032));
    // Colours count from 1 and profile sets from 0: colour 4 is set 3, which is why the next check
    // expects 300 / 100 + 10 * 3 = 33 in the first byte.
    EXPECT_EQ(d->m_iColor, 4);
    EXPECT_EQ(d->m_LPF->Profile()[0], 3 + 30);
}

TEST_F(Dialog593Test, AnOffsetProfileGoesUnscaledToTheViewThenModeThree)
{
    auto d = Open();
    Button(*d, 1103)->click();
    // Kinds count from 0, so control 1103 selects kind 2, the first of the two offset kinds.
    EXPECT_EQ(d->m_iProfile, 2);
    // Byte 1 of set 0, kind 2 at 300 dpi is 3 + 2 + 1 = 6. The ordinary dialog hands its view the
    // signed expansion of an offset profile instead, so the two must not be made to share this
    // step unnoticed.
    EXPECT_EQ(d->m_LPF->Profile()[1], 3 + 2 + 1);  // the byte as it is
    EXPECT_EQ(d->m_LPF->m_iMode, 3);
    // Going back to a gain kind has to reset the drawing mode, or the gain bytes would be drawn in
    // the offset mode.
    Button(*d, 1102)->click();
    EXPECT_EQ(d->m_LPF->m_iMode, 0);
}

TEST_F(Dialog593Test, PrintHeaderLengthCountsUpperCamerasFromFive)
{
    auto d = Open();
    // The lower four cameras get 5 pixels each and the upper four 1 each, so the sum shows which
    // were counted: 4 * 5 = 20 without the upper ones, 20 + 4 * 1 = 24 with them.
    for (int c = 0; c < 8; ++c)
        m_cal->m_iScannerProfilePixels[c] = c < 4 ? 5 : 1;
    d->SetPrintHeader();
    EXPECT_EQ(d->PrintLength(), 20);
    EXPECT_EQ(d->m_LPF->Length(), 20);
    EXPECT_EQ(d->m_LPF->m_strPrintLines[1], "Red");
    EXPECT_EQ(d->m_LPF->m_strPrintLines[2], "Gain MSB");
    EXPECT_EQ(d->m_LPF->m_strPrintLines[3], "DPI: 300");
    // From five cameras on, all four upper entries are added, not just the fifth; counting that
    // one alone would give 21.
    SetCameras(5);
    Reread();
    d->UpdateProfileView();
    d->SetPrintHeader();
    EXPECT_EQ(d->PrintLength(), 24);
    EXPECT_EQ(d->m_LPF->Length(), 24);
}

// "&Print" sets the header and prints the shown profile on one PDF page
// through the printer dialog seam.
TEST_F(Dialog593Test, PrintPutsTheHeaderOnOnePdfPage)
{
    auto d = Open();
    Button(*d, 1034)->click();  // "&Green"
    // Must exist before the click, since the click runs straight through the printer dialog; true
    // makes that dialog accept.
    primetunetest::PdfPrinter printer(m_root.sub("593.pdf"), true);
    Button(*d, 1040)->click();
    EXPECT_EQ(printer.shown, 1);
    ASSERT_EQ(printer.journal.documents.size(), 1u);
    EXPECT_EQ(printer.journal.documents[0].name, "Printing Light Profile");
    EXPECT_EQ(printer.journal.documents[0].pages, 1);
    EXPECT_TRUE(printer.journal.documents[0].ended);
    EXPECT_EQ(printer.PrintedTexts(),
              (std::vector<std::string>{m_s.GetScannerNameWithConnection(), "Green", "Gain MSB", "DPI: 300"}));
    EXPECT_EQ(printer.PdfPages(), 1);
    // The print length comes from the camera pixels, 3 * 10 = 30, and here equals the length of
    // the profile.
    EXPECT_EQ(d->PrintLength(), m_profileLength);
}

TEST_F(Dialog593Test, TheWorkAreaPlacesTheViewAndItsScrollBar)
{
    auto d = Open();
    d->FitToWorkArea(QRect(0, 0, 1920, 1040));
    EXPECT_EQ(d->geometry(), QRect(0, 0, 1920, 1040));
    // The view leaves 40 pixels on the left and 1920 - 40 - 1820 = 60 on the right. It ends at 220
    // + 700 = 920, so the scroll bar at 922 follows after a gap of two pixels with the same left
    // edge and width.
    EXPECT_EQ(d->m_LPF->geometry(), QRect(40, 220, 1820, 700));
    EXPECT_EQ(Control(*d, 1025)->geometry(), QRect(40, 922, 1820, 40));
}

// Splits on CR LF and keeps what stands before each one. Text after the last line end is dropped:
// "a\r\nb" gives just "a". The row counts in the tests thus also require that the last row is
// terminated.
std::vector<std::string> CsvLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST_F(Dialog593Test, TheExportWritesEveryViewOfEveryMode)
{
    auto d = Open();
    // Scripted before the export, because the question is asked inside OnExport; Ok is the answer
    // that makes it open the folder.
    m_prompt.Push(qln::op::Answer::Ok);
    d->OnExport();
    const std::string folder = m_root.sub("Service") + "/LightProfiles/" + m_s.GetSerialNumber();
    int pngs = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        pngs += e.path().extension() == ".png";
    // 2 modes * 4 colours * 4 kinds, one picture for each view.
    EXPECT_EQ(pngs, 32);
    EXPECT_TRUE(std::filesystem::exists(folder + "/DigitalGainOffsetProfiles_dpi600_profile3_color4.png"));
    const std::vector<std::string> profiles = CsvLines(ReadFile(folder + "/DigitalGainOffsetProfiles.csv"));
    // Eight heading rows, then one row for each of the 30 profile bytes; each view is a column.
    ASSERT_EQ(profiles.size(), 8u + 30u);
    std::string lengths;
    for (int i = 0; i < 32; ++i)
        lengths += "length, ";
    EXPECT_EQ(profiles[0], lengths);
    EXPECT_EQ(profiles[3].substr(0, 10), "300, 300, ");
    EXPECT_EQ(profiles[5].substr(0, 12), "0, 0, 0, 0, ");
    // Row 9: the first byte of each view; the first one is red, Gain MSB at 300 dpi.
    EXPECT_EQ(profiles[8].substr(0, 8), "3, 4, 5,");
    const std::vector<std::string> gains = CsvLines(ReadFile(folder + "/AnalogGainOffsetProfiles.csv"));
    // Each mode writes a block of 1 + 9 + 3 = 13 rows, so the second block starts at index 13.
    ASSERT_EQ(gains.size(), 2u * (1 + 9 + 3));
    EXPECT_EQ(gains[0], "dpi_mode, 300");
    EXPECT_EQ(gains[13], "dpi_mode, 600");
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].caption, "");
    EXPECT_EQ(m_opened, (std::vector<std::string>{folder}));
    // The last selection stays.
    EXPECT_TRUE(IsChecked(*d, 1073));
    // The export steps through the dialog's own selections, ending on the last mode, colour and
    // kind, and does not put back what was selected before.
    EXPECT_EQ(d->m_iColor, 4);
    EXPECT_EQ(d->m_iProfile, 3);
}

TEST_F(Dialog593Test, AGrayScannerExportsSixteenViewsPerModeWithEmptyColourColumns)
{
    SetGray();
    SetModes({600});
    Reread();
    // Has to be set before Open, whose initialisation reads the profiles.
    m_graySetsOnly = true;
    auto d = Open();
    d->OnExport();  // the script has no answer: Cancel, nothing opened
    const std::string folder = m_root.sub("Service") + "/LightProfiles/" + m_s.GetSerialNumber();
    int pngs = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        pngs += e.path().extension() == ".png";
    // The colour sets are exported although they are empty: 1 mode * 4 sets * 4 kinds.
    EXPECT_EQ(pngs, 16);
    const std::vector<std::string> profiles = CsvLines(ReadFile(folder + "/DigitalGainOffsetProfiles.csv"));
    ASSERT_GE(profiles.size(), 2u);
    // Twelve empty columns for the three colour sets, then the four kinds of gray. The columns
    // keep their places on a gray scanner.
    EXPECT_EQ(profiles[1], "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30, 30, 30, ");
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(Dialog593Test, ASerialNumberOutsideTheFolderWritesNothing)
{
    // The zero bytes after the fourth character end the text, so the buffer reads as a serial
    // number of four characters.
    Bytes serial(12, 0);
    serial[0] = '.';
    serial[1] = '.';
    serial[2] = '/';
    serial[3] = 'x';
    m_scanner.buffers[40] = serial;
    auto d = Open();
    // Makes sure the scripted buffer really arrived as the serial number; otherwise the refusal
    // checked below could have another cause.
    ASSERT_EQ(m_s.GetSerialNumber(), "../x");
    d->OnExport();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("\"../x\""), std::string::npos);
    EXPECT_TRUE(m_prompt.Asked().empty());
    // Where the files would have landed: LightProfiles/../x under Service resolves to Service/x.
    // The next check shows that the refusal comes before the parent folder is made.
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("Service/x")));
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("Service/LightProfiles")));
}

TEST_F(Dialog593Test, AnExportFolderThatCannotBeMadeEndsWithAMessage)
{
    auto d = Open();
    {
        // A plain file with the name of the service folder makes creating anything below it fail.
        // The inner scope closes it before the export starts.
        std::ofstream blocker(m_root.sub("Service"));
        blocker << "a file where the folder should be";
    }
    d->OnExport();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("cannot be made"), std::string::npos);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(Dialog593Test, ACsvFileThatCannotBeOpenedIsSkipped)
{
    SetModes({600});
    Reread();
    auto d = Open();
    const std::string folder = m_root.sub("Service") + "/LightProfiles/" + m_s.GetSerialNumber();
    // A folder in the place of the profile file.
    std::filesystem::create_directories(folder + "/DigitalGainOffsetProfiles.csv");
    d->OnExport();
    // The export leaves the obstacle alone, still writes the second table and still asks its
    // question, so one file that fails to open does not end the export.
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/DigitalGainOffsetProfiles.csv"));
    EXPECT_NE(ReadFile(folder + "/AnalogGainOffsetProfiles.csv").find("dpi_mode, 600"), std::string::npos);
    EXPECT_EQ(m_prompt.Asked().size(), 1u);
}

TEST_F(Dialog593Test, AFailedProfileReadIsReportedAndTheSelectionsStillWork)
{
    // Any value other than 0 counts as a failure; it must be in place before Open, where the read
    // takes place.
    m_readResult = 0x2400;
    auto d = Open();
    ASSERT_EQ(m_reported.size(), 1u);
    EXPECT_EQ(m_reported[0].origin, "ReadAllProfilesFromScanner");
    EXPECT_TRUE(Control(*d, 1101)->isEnabled());
}

}  // namespace

namespace {
using namespace primetune;
using primetunetest::DialogRig;
using primetunetest::Bytes;

// Global because the step entries below are plain functions without access to the fixture. It
// outlives a test, so SetUp clears it.
std::vector<std::string> g_started;
// Reports sheet type 2, with which the run goes on to the calibration. Clearing m_bRunning marks
// the step as finished, so it comes after the other results.
uint32_t Identify593(BasicCalibrationThreadParameter* r)
{
    g_started.push_back("identify");
    r->m_iSheetType = 2;
    r->m_bRunning = false;
    return 0;
}
// Serves for the run, the restore, the flash store and the adjustment alike. The log cannot tell
// these apart by name, just by their number and position.
uint32_t Step593(BasicCalibrationThreadParameter* r)
{
    g_started.push_back("step");
    r->m_bRunning = false;
    return 0;
}

class Run593Test : public Dialog593Test {
protected:
    void SetUp() override
    {
        // The base prepares the scanner first; the page byte is changed after that, and Reread
        // makes the scanner object take it over.
        Dialog593Test::SetUp();
        g_started.clear();
        Page(0xC1, 87) = 0x02;  // gray tone match values supported
        Reread();
    }
    // May be called after Open, since the opening uses none of these entries; they are needed from
    // the first start of a run.
    void Script(C593_PCAidedBasicCalibration_Dialog& d)
    {
        d.m_steps.identify = Identify593;
        d.m_steps.run = Step593;
        d.m_steps.restore = Step593;
        d.m_steps.saveToFlash = Step593;
        d.m_steps.adjust = Step593;
        // The gray test has its own thread record: the test object travels in p->object, and
        // running is a number here. The result is set before running is cleared.
        d.m_steps.grayTest = [](ScannerThreadParameter* p) {
            g_started.push_back("graytest");
            static_cast<CGrayTest*>(p->object)->m_iError = QLN_GRAY_TEST_NO_ERROR;
            p->running = 0;
            return 0;
        };
        // Records the path and writes no file, so a test that needs an existing report has to
        // create it itself.
        d.m_steps.writeGrayTestReport = [this](CGrayTest&, const std::string& path) { m_reports.push_back(path); };
        d.m_onStatus = [this](const std::string& t) { m_status.push_back(t); };
    }
    // Looks for the send command 253 with 5. TakeCommands empties the log, so a second call sees
    // just what was sent after the first.
    bool FlashStored()
    {
        for (const auto& c : TakeCommands())
            if (c.op == "send" && c.a == 253 && c.b == 5)
                return true;
        return false;
    }
    std::vector<std::string> m_reports;
    std::vector<std::string> m_status;
};

TEST_F(Run593Test, GenerationFiveOffersTheReportInsteadOfStoringTheValues)
{
    SetBE32(0xC0, 60, 5);
    Reread();
    auto d = Open();
    Script(*d);
    std::vector<std::string> proposed;
    // The path is passed by reference, already holding the proposal. Leaving it unchanged accepts
    // it, which is why m_reports must equal proposed.
    d->m_chooseReportFile = [&](std::string& path) { proposed.push_back(path); };
    TakeCommands();
    d->OnStart_PC_BC_Button();
    // The three steps between identification and gray test match the run, flash store and
    // adjustment of the ordinary dialog.
    EXPECT_EQ(g_started, (std::vector<std::string>{"identify", "step", "step", "step", "graytest"}));
    ASSERT_EQ(proposed.size(), 1u);
    const std::string first = proposed[0];
    EXPECT_NE(first.find("/Test/Sm_GrayTest.xls"), std::string::npos) << first;
    EXPECT_EQ(m_reports, proposed);
    EXPECT_FALSE(FlashStored());
    // A report of that name makes the next proposal unique.
    { std::ofstream(first) << "earlier report"; }
    d->OnStart_PC_BC_Button();
    ASSERT_EQ(proposed.size(), 2u);
    EXPECT_NE(proposed[1].find("/Test/Sm_GrayTest-1.xls"), std::string::npos) << proposed[1];
    EXPECT_EQ(ControlText(*d, 1016), "Done");
}

TEST_F(Run593Test, OtherGenerationsStoreTheValuesAlsoOnTypeSeven)
{
    SetType(7);
    Reread();
    auto d = Open();
    Script(*d);
    // Type 7 leaves the gray matching unchecked; the hidden run is asked for it.
    CheckControl(*d, 1044, true);
    TakeCommands();
    d->OnStart_PC_BC_Button();
    EXPECT_EQ(g_started.back(), "graytest");
    EXPECT_TRUE(FlashStored());
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(Run593Test, TheWarmUpWaitShowsTheSecondsLeftAndEnds)
{
    auto d = Open();
    Script(*d);
    Bytes status(21, 0);
    status[0] = 3;
    status[1] = 0x30;
    status[20] = 2;
    // Set after Open, so it affects the start and not the opening. The same answer comes back at
    // each query, with byte 20 as the number in the status text, so the wait can end just by its
    // time limit.
    m_scanner.lastRead[0x80 << 16] = {0, status};
    d->OnStart_PC_BC_Button();
    EXPECT_NE(std::find(m_status.begin(), m_status.end(), "Warming up : left 2 sec."), m_status.end());
    // A scanner that never ends its warm-up does not hold the run longer than
    // its warm-up time and a minute (manual clock): the run went on.
    EXPECT_FALSE(g_started.empty());
}

// The hidden run's service switch follows the file "Rudadi.On" in the data
// folder at each start: present sets the calibration's flag, absent clears it.
TEST_F(Run593Test, TheRudadiSwitchFileSetsTheFlagAtEachStart)
{
    auto d = Open();
    Script(*d);
    const std::filesystem::path file = CPCAidedBasicCalibration::RudadiSwitchFile();
    // The data folder is not part of the test's own root, so a file left there would disturb the
    // first case.
    std::filesystem::remove(file);
    struct Case {
        const char* name;
        bool present;
    } const cases[] = {{"absent", false}, {"present", true}, {"removed again", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.present) {
            // The data folder need not exist yet, and the stream would not create it.
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << "";
        } else {
            std::filesystem::remove(file);
        }
        // Preset to the opposite of what is expected, so a start that leaves the flag untouched
        // fails in each of the three cases.
        m_cal->m_bRudadi = !c.present;
        g_started.clear();
        d->OnStart_PC_BC_Button();
        EXPECT_FALSE(g_started.empty());
        EXPECT_EQ(m_cal->m_bRudadi, c.present);
    }
}

}  // namespace
