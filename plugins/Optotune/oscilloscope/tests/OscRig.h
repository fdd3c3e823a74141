// The fixture of the oscilloscope dialog tests: the offscreen application, a
// CScanner on the scripted stand-in library (handle 100), a program folder
// of the test's own, the log, the notices and the operator prompt caught,
// scripted file dialogs, and a recording implementation of the dialog's
// operations that feeds the views from a line the test fills.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "calport/CalportClock.h"
#include "platform/clock.h"
#include "Sharedstate/Logger.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace osctest {

using namespace qln::optotune;

// One root for the whole program: the data folders are process-wide.
inline plat::testing::TempRoot& Root()
{
    static auto* root = new plat::testing::TempRoot;
    return *root;
}

struct Env : ::testing::Environment {
    void SetUp() override
    {
        (void)Root();
        (void)controlstest::App();
    }
};
inline ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

// Records every operation; OnCancel closes at once.
struct RecordingOperations : IOscilloscopeOperations {
    std::vector<std::string> calls;
    std::vector<int> commands;
    void OnExecuteCorrectionButton(COscilloscope_Dialog&) override { calls.push_back("execute"); }
    void ResetSwuAssistance(COscilloscope_Dialog&) override { calls.push_back("resetswu"); }
    int SetUpScan(COscilloscope_Dialog&) override
    {
        calls.push_back("setup");
        return 0;
    }
    int DoScan(COscilloscope_Dialog&) override
    {
        calls.push_back("scan");
        return 0;
    }
    int MoveAndWait(COscilloscope_Dialog&) override
    {
        calls.push_back("move");
        return 0;
    }
    void OnCommand(COscilloscope_Dialog&, int id) override { commands.push_back(id); }
    void MotorStep(COscilloscope_Dialog&, int id) override { commands.push_back(-id); }
    void OnCancel(COscilloscope_Dialog& d) override
    {
        calls.push_back("cancel");
        d.CloseDialog();
    }
};

struct FileDialogs : IFileDialogSeam {
    std::vector<FileDialogRequest> requests;
    int answer = kDialogOk;
    std::string chosen;
    int Show(const FileDialogRequest& request, std::string& out) override
    {
        requests.push_back(request);
        if (answer == kDialogOk)
            out = chosen;
        return answer;
    }
};

// Every control of the template on the dialog by its id: its name, its
// geometry by the dialog-unit rule, hidden (and, when asked, disabled) as
// the template says and a button's text; the caption.
template <class Dialog>
void ExpectControlsFollow(const Dialog& d, const DialogTemplate& t, bool enabling = true)
{
    const DialogBaseUnits u = DialogFontUnits();
    EXPECT_EQ(d.windowTitle().toStdString(), "Software Oscilloscope");
    for (const OscControlSpec& c : t.controls) {
        SCOPED_TRACE(c.id);
        QWidget* w = d.Control(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName().toStdString(), std::to_string(c.id));
        const PixelRect r = DialogUnitsToPixels(u, c.x, c.y, c.w, c.h);
        EXPECT_EQ(w->geometry(), QRect(r.x, r.y, r.w, r.h));
        EXPECT_EQ(w->isHidden(), c.hidden);
        if (enabling)
            EXPECT_EQ(w->isEnabled(), !c.disabled);
        if (qobject_cast<QAbstractButton*>(w))
            EXPECT_EQ(d.Text(c.id), c.text);
    }
}

class OscTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_dir = Root().path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_dir + "/prog");
        m_program = m_dir + "/prog";
        m_log = m_dir + "/osc.log";
        SetLogFile(m_log);
        SetProgramFolderForTesting(m_program);
        m_previousCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        SetFileDialogSeamForTesting(&m_files);
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Page(0xC1, 128) = 17;  // a family outside group 2
        Page(0xC1, 4) = 0;
        SetType(7);
        SetCameras(4);
        Page(0xC1, 8) = 1;  // colour
        SetGeneration(7);
        SetResolution(600);
        // Paper ready at every status read.
        m_scanner.lastRead[0x80 << 16] = {0, Status(4, 48)};
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_s.AttachHandle(100);
        ResetAveragingCounterForTesting();
    }
    void TearDown() override
    {
        Calport_SetClock(m_previousClock);
        qln::op::SetOperatorPrompt(m_previousPrompt);
        SetFileDialogSeamForTesting(nullptr);
        std::filesystem::current_path(m_previousCwd);
        SetProgramFolderForTesting("");
        SetLogFile("");
        InstallFakeScanner(nullptr);
    }
    static qlntest::Bytes Status(int state, int paper)
    {
        qlntest::Bytes r(21, 0);
        r[0] = static_cast<uint8_t>(state);
        r[1] = static_cast<uint8_t>(paper);
        return r;
    }
    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Page(page, byte + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void SetCameras(int n) { Page(0xC1, 19) = static_cast<uint8_t>(n); }
    void SetType(int t) { SetBE32(0xC1, 4, static_cast<uint32_t>(t)); }
    void SetGeneration(int g) { SetBE32(0xC0, 60, static_cast<uint32_t>(g)); }
    void SetResolution(int dpi) { SetBE32(0xC3, 8, static_cast<uint32_t>(dpi)); }
    void SetTwoDpiModes()
    {
        Page(0xC1, 125) = 0x03;
        Page(0xC1, 135) = 300 >> 8;
        Page(0xC1, 136) = 300 & 0xFF;
        Page(0xC1, 137) = 600 >> 8;
        Page(0xC1, 138) = 600 & 0xFF;
    }
    void FactoryMode() { std::ofstream(m_program + "/Fct_Kaldor6.ini") << "[Focus]\n"; }
    std::vector<std::string> LogLines() const
    {
        TheLog().Flush();
        return qlntest::ReadLogLines(m_log);
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // A line of `pixels` per camera (RGB) with a ramp in every channel.
    static void FillLine(CContScan& scan, int dpi, const std::vector<int>& pixels)
    {
        int width = 0;
        for (int p : pixels)
            width += p;
        CPicture& pic = scan.m_Pic;
        ASSERT_TRUE(pic.AllocBlank(width, 1, dpi, PIC_RGB));
        pic.m_iHeight = 1;
        pic.m_iReceived = pic.m_iLength;
        for (int i = 0; i < 8; ++i)
            pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[static_cast<size_t>(i)] * 3 : 0;
        pic.m_bNoCameraPixelInfo = false;
        scan.AllocateLineBuffers(width);
        for (int x = 0; x < width; ++x) {
            const uint8_t v = static_cast<uint8_t>(20 + (x * 7) % 200);
            scan.m_pRed[static_cast<size_t>(x)] = v;
            scan.m_pGreen[static_cast<size_t>(x)] = static_cast<uint8_t>(v / 2);
            scan.m_pBlue[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - v);
            uint8_t* px = pic.m_Buffer + static_cast<size_t>(x) * 3;
            px[0] = scan.m_pRed[static_cast<size_t>(x)];
            px[1] = scan.m_pGreen[static_cast<size_t>(x)];
            px[2] = scan.m_pBlue[static_cast<size_t>(x)];
        }
        scan.m_iLineLength = width;
    }
    // An oscilloscope file of the scanner (model 0x24) as the model's
    // reference profile.
    void WriteReferenceProfile()
    {
        Page(0xC0, 65) = 0x24;
        m_s.ClearInquiryPages();
        {
            CContScan scan(&m_s);
            FillLine(scan, 600, {300, 300, 300, 300});
            ASSERT_TRUE(scan.WriteConFile(m_program + "/ref.con", false, "", 1, 1, 1, 0, 0, 0, nullptr));
        }
        std::ofstream(m_program + "/Kaldor6.ini", std::ios::binary) << "[0x24]\r\nOpticalAdjust_Ref=ref.con\r\n";
    }
    // Shows the dialog and lets it paint once.
    static void ShowAndPaint(COscilloscope_Dialog& d)
    {
        d.show();
        // The start tick (100 ms after the set-up) would run a correction
        // while the window is waited for on a slow run.
        d.m_pStartTimer->stop();
        d.activateWindow();
        (void)QTest::qWaitForWindowActive(&d, 1000);
        d.repaint();
        QCoreApplication::processEvents();
    }
    // Runs fn on the modal dialog that opens next.
    static void WhenModal(std::function<void(QWidget*)> fn)
    {
        QTimer::singleShot(0, [fn] {
            for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            fn(QApplication::activeModalWidget());
        });
    }

    std::string m_dir, m_program, m_log;
    std::filesystem::path m_previousCwd;
    plat::ScopedManualClock m_clock;
    plat::Clock* m_previousClock = nullptr;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    RecordingOperations m_ops;
    FileDialogs m_files;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    plat::testing::NotifyRecorder m_notices;
};

}  // namespace osctest
