// Folders the calibration objects make below the task's result folder: a
// link planted at a folder's name (a member of the scanner group may write
// the result tree) is refused before anything reaches the scanner, and
// nothing is made or written where it leads.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "MeasureRig.h"
#include "camera/OSA.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "measure/ColorCalibration.h"
#include "measure/ResultLookups.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using measuretest::ScriptedScannerTest;

// A caller's run into `out` (the task's result folder, with its slash); an
// exception counts as -1.
struct Caller {
    const char* name;
    const char* subfolder;
    std::function<int(CScanner&, const std::string& out)> run;
    int genuine;  // the result of the run without a link
    int refused;  // the result when a link stands at the subfolder's name
    const char* logText;
};

int ColorCalibrationRun(CScanner& s, const std::string& out)
{
    CSW2_ColorCalibration cc;
    cc.SetScanner(&s);
    cc.m_bUseSubFolder = true;
    // Pictures that cannot be read: every attempt fails its recognition and
    // writes its point list into the subfolder.
    cc.m_strLoadPath = out + "missing/";
    return cc.Run(out.c_str(), "chart.it8");
}

int OsaRun(CScanner& s, const std::string& out)
{
    COSA osa;
    osa.m_pScanner = &s;
    osa.m_strOutputFolder = out;
    osa.m_bSaveAlways = true;
    osa.m_AlignmentPass = [](COscilloscopeStitchAndAlignment& o, CContScan&) {
        for (auto& state : o.m_CameraState)
            state = OSA_CA_STATUS_DONE;
    };
    try {
        return static_cast<int>(osa.RunOsaScan());
    } catch (const fs::filesystem_error&) {
        return -1;
    }
}

class ResultSubfoldersTest : public ScriptedScannerTest {
protected:
    void SetUp() override
    {
        ScriptedScannerTest::SetUp();
        Page(0xC1, 8) = 1;  // a colour scanner
        m_s.ClearInquiryPages();
    }
    // The waits of the runs (paper, motors) pass at once.
    plat::ScopedManualClock m_clock;
};

TEST_F(ResultSubfoldersTest, ALinkAtASubfolderNameIsRefusedAndItsTargetUntouched)
{
    const Caller callers[] = {
        {"colour calibration", "ColorCalibration", ColorCalibrationRun, static_cast<int>(ErrorNumberToResult(523)),
         static_cast<int>(ErrorNumberToResult(939)), "CSW2_ColorCalibration: the result folder is refused"},
        {"optical stitch adjustment", "OSA", OsaRun, 0, -1, "COSA: the output folder is refused"},
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.name);
        const std::string base = m_root.sub(std::string(c.subfolder) + "-case/");

        // The genuine run makes its folder and writes what it writes.
        const std::string genuine = base + "genuine/";
        fs::create_directories(genuine);
        EXPECT_EQ(c.run(m_s, genuine), c.genuine);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(genuine + c.subfolder)));

        // The same run with a link at the subfolder's name.
        const std::string planted = base + "planted/";
        const std::string target = base + "elsewhere";
        fs::create_directories(planted);
        fs::create_directories(target);
        std::ofstream(target + "/kept") << "kept";
        fs::create_symlink(target, planted + c.subfolder);
        const size_t commands = m_scanner.commands.size();
        EXPECT_EQ(c.run(m_s, planted), c.refused);
        EXPECT_EQ(m_scanner.commands.size(), commands) << "nothing reached the scanner";
        EXPECT_TRUE(fs::is_symlink(planted + c.subfolder));
        std::vector<std::string> inTarget;
        for (const auto& e : fs::directory_iterator(target))
            inTarget.push_back(e.path().filename().string());
        EXPECT_EQ(inTarget, std::vector<std::string>{"kept"});
        // The refusal is logged with the caller's own text.
        const std::string refusal = planted + c.subfolder + " is a link";
        const auto lines = LogLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(c.logText) != std::string::npos && line.find(refusal) != std::string::npos;
        })) << ::testing::PrintToString(lines);
    }
}

}  // namespace
