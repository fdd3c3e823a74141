// What the control's tests share: the offscreen application, a control that
// implements the rest of the control by recording its calls on a plain page, a
// scanner whose camera count the test sets, a worker whose answers a script
// gives from the pacing function, and the log read back.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "environment/PathHelpers.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace controltest {

namespace fs = std::filesystem;
using namespace lensguide;

// The application is made on the first call and never deleted, so later calls in the same process
// get the same one.
inline QApplication& App()
{
    // QApplication keeps references to argc and argv for its whole life, so all three are static
    // and not locals that end with this call.
    static int argc = 1;
    static char name[] = "lensguide_control_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform name is read while the application is constructed, so the environment is set
    // just before. A value already set from outside wins, because setenv is told not to overwrite.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The pacing function: no sleep, a count, and the test's script (the
// worker's side of a wait).
inline std::function<void(int)>& OnPace()
{
    static std::function<void(int)> f;
    return f;
}
inline int& PaceCount()
{
    static int n = 0;
    return n;
}
inline void ScriptedPace(int ms)
{
    // The count rises before the script runs, so a script that reads PaceCount() sees 1 on the
    // first wait. The milliseconds are passed on but never slept.
    ++PaceCount();
    if (OnPace())
        OnPace()(ms);
}

class CCountedScanner : public CScanner {
public:
    int GetCameraCount() override { return m_cameras; }
    int m_cameras = 2;
};

struct TextCall {
    int x, y;
    std::string text;
    int font;
    bool transparent;
    int width, align;
};

// Overridden methods append a line to `calls` or do nothing, so a test checks what the control
// asked for and in which order. A derived rig can bring single methods back.
class CRigControle : public CCameraAdjustmentControle {
public:
    explicit CRigControle(QWidget* parent = nullptr) : CCameraAdjustmentControle(parent)
    {
        // A QImage made from a size and format has undefined pixels, so it is filled before the
        // painter opens on it.
        m_page.fill(Qt::white);
        m_dc = std::make_unique<QPainter>(&m_page);
    }
    // A painter must end before the image it paints on is destroyed, so it is closed first.
    ~CRigControle() override { m_dc.reset(); }

    std::vector<std::string> calls;
    std::vector<TextCall> texts;
    std::vector<int> redrawSteps;  // m_Step at every RedrawPage
    std::vector<int> handlerSteps;
    // Compares whole strings. An entry with an argument is found only with it, as in
    // "DrawStepTextLine 1".
    int Count(const std::string& c) const
    {
        int n = 0;
        for (const auto& s : calls)
            n += s == c;
        return n;
    }
    bool HasText(const std::string& t) const
    {
        for (const TextCall& c : texts)
            if (c.text == t)
                return true;
        return false;
    }

    void DrawStepTextLine(QPainter*, int part) override { calls.push_back("DrawStepTextLine " + std::to_string(part)); }
    void DrawTextAt(QPainter*, int x, int y, const std::string& text, int font, bool transparent, int width,
                    int align) override
    {
        texts.push_back({x, y, text, font, transparent, width, align});
    }
    void DrawButtons() override { calls.push_back("DrawButtons"); }
    void DrawMarkers() override { calls.push_back("DrawMarkers"); }
    QPainter* PageDC() override { return m_dc.get(); }
    void DropPageBitmap() override { calls.push_back("DropPageBitmap"); }
    bool OverlayMarkerPoint(int index, QPoint* point) override
    {
        // The point is fixed and the answer is yes for any index, so a caller always has a marker
        // place to work with.
        calls.push_back("OverlayMarkerPoint " + std::to_string(index));
        *point = QPoint(100, 200);
        return true;
    }
    void RedrawPage() override
    {
        calls.push_back("RedrawPage");
        redrawSteps.push_back(m_Step);
    }
    void InitControle() override {}
    void ShowStep() override { calls.push_back("ShowStep"); }
    void ShowNextButton(bool show) override
    {
        calls.push_back(show ? "ShowNextButton(true)" : "ShowNextButton(false)");
        // Both flags follow `show`, so after ShowNextButton(false) the button is neither visible
        // nor enabled.
        m_btnNext.m_bVisible = m_btnNext.m_bEnabled = show ? 1 : 0;
    }
    void OnLButtonDown(QPoint) override { m_bAutoAdvance = false; }
    void OnHint() override {}
    void OnSelectCamera(int) override {}
    void OnNextCamera() override {}
    void OnQuickTab0() override {}
    void OnQuickTab1() override {}
    void OnQuickTab2() override {}
    void OnQuickTab3() override {}
    void OnSaveSettings() override {}
    void OnShowLightProfile() override {}
    void OnPrint() override {}
    void ToggleDebugView() override {}
    // The handler is named but not run. The step at that moment goes to handlerSteps, which lets a
    // test pair the nth handler entry with its step.
    void RunStepHandler(StepHandler h) override
    {
        calls.push_back(std::string("Handler ") + StepHandlerName(h));
        handlerSteps.push_back(m_Step);
    }

    // The image is declared before its painter, since members are destroyed in reverse order and
    // the painter has to go first.
    QImage m_page{800, 800, QImage::Format_RGB32};
    std::unique_ptr<QPainter> m_dc;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QWidget can't be made without a QApplication, so this comes ahead of the control.
        App();
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string() + "/");
        SetLogFile(m_log.string());
        PaceCount() = 0;
        OnPace() = nullptr;
        SetPaceForTesting(&ScriptedPace);
        m_ini = CWizardSettings::IniPath();
        fs::create_directories(fs::path(m_ini).parent_path());
        // Removing a file needs write access to its folder. Adding the owner's rights first lets a
        // run start even if the folder was left read-only.
        fs::permissions(fs::path(m_ini).parent_path(), fs::perms::owner_all, fs::perm_options::add);
        // Each test starts without a settings file, so text found there later was written during
        // that test.
        fs::remove(m_ini);
        m_data.m_pScanner = &m_scanner;
        m_data.m_pContScan = &m_scan;
        // Worker and control get the same m_scan, and the worker's data points to it too. A change
        // made through one is seen by the others.
        m_worker.m_ptrCACA = &m_data;
        m_worker.m_ptrContScan = &m_scan;
        m_control = std::make_unique<CRigControle>();
        m_control->m_ptrContScan = &m_scan;
        m_control->m_ptrCameraAdjustment_Thread = &m_worker;
    }
    void TearDown() override
    {
        // The control goes first, while the worker and scan objects it points to still exist.
        m_control.reset();
        OnPace() = nullptr;
        SetLogFile("");
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        std::error_code ec;
        // The error code overloads keep a failed cleanup from throwing out of TearDown.
        fs::permissions(fs::path(m_ini).parent_path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove(m_ini, ec);
    }
    // Opens the file anew on each call, so it returns what has reached the disk by then. A log
    // that can't be opened gives an empty string.
    std::string LogText() const
    {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The log's lines after `from` lines, without line ends.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);) {
            // getline takes off the '\n' but leaves the '\r' of a CRLF line end, so "abc\r"
            // becomes "abc" here.
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    std::string IniText() const
    {
        std::ifstream in(m_ini, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk when the call returns.
    void WriteIni(const std::string& text) { std::ofstream(m_ini, std::ios::binary) << text; }

    // Members are initialised in the order they are declared. The comma expression runs App()
    // ahead of the members below it, and the flag itself is just true.
    bool m_appReady = (App(), true);
    plat::testing::TempRoot m_root;
    fs::path m_program = fs::path(m_root.path()) / "prog";
    fs::path m_log = fs::path(m_root.path()) / "control.log";
    std::string m_ini;
    qln::op::ScriptedPrompt m_prompt;
    // Declared after the prompt it refers to, so the scope ends before the prompt is destroyed.
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    CCountedScanner m_scanner;
    // Takes the address of m_scanner, which therefore stays declared above it.
    CContScan m_scan{&m_scanner};
    CCameraAdjustmentData m_data;
    CCameraAdjustment_Thread m_worker;
    std::unique_ptr<CRigControle> m_control;
};

}  // namespace controltest
