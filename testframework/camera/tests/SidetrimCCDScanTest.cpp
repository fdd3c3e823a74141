// The light path scan, the set-up of the live scan and the worker job
// against the scripted stand-in scanner, on a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "environment/PathHelpers.h"
#include "platform/clock.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {
namespace fs = std::filesystem;

// Runs the light path scan, its preparation and the worker job against a scripted scanner that
// answers from tables and records each command. The fixture installs that scanner and fills its
// pages; a test then sets the generation and the paper status, makes its call and counts the
// commands. Waits run on a manual clock, so minutes of polling can be measured without passing.
// The constant is the key under which PaperStatus files its answer.
constexpr int kStatusRead = 0x80 << 16;

class SidetrimScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string());
        // A fatal failure in SetUp skips the test body, so no test runs without the fake scanner.
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        m_scanner.pages[0xC0] = qlntest::MakePage(0xC0, 255);
        m_scanner.pages[0xC1] = qlntest::MakePage(0xC1, 255);
        m_s.AttachHandle(100);
        m_sidetrim.m_pScanner = &m_s;
        m_sidetrim.m_sDataFolder = m_program.string() + "/";
    }
    // The scanner is closed while the fake is still installed, and the fake is removed before
    // m_scanner, whose address it was given, is destroyed.
    void TearDown() override
    {
        CScanner().CloseScanner(false);
        InstallFakeScanner(nullptr);
        SetProgramFolderForTesting("");
    }
    // Generation 10 becomes the bytes 0, 0, 0, 10. The pages are cleared after the change, so that
    // a later query does not use an older page.
    void Generation(int g)
    {
        // Four bytes from 60, the highest first.
        for (int i = 0; i < 4; ++i)
            m_scanner.pages[0xC0][static_cast<size_t>(60 + i)] = i == 3 ? static_cast<uint8_t>(g) : 0;
        m_s.ClearInquiryPages();
    }
    void PaperStatus(int status)
    {
        qlntest::Answer a;
        a.bytes.assign(21, 0);
        a.bytes[1] = static_cast<uint8_t>(status);
        m_scanner.lastRead[kStatusRead] = a;
    }
    // A negative a or b matches any value, so Count("scan") counts every scan command.
    int Count(const std::string& op, int a = -1, int b = -1) const
    {
        int n = 0;
        for (const auto& c : m_scanner.commands)
            n += c.op == op && (a < 0 || c.a == a) && (b < 0 || c.b == b);
        return n;
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::testing::NotifyRecorder m_notices;
    fs::path m_program = fs::path(m_root.path()) / "prog";
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    CSidetrimCCD m_sidetrim;
};

TEST_F(SidetrimScanTest, NoPaperEndsTheLightPathScanAtOnce)
{
    Generation(10);
    PaperStatus(0);
    // Starts at 0, so the preset error found afterwards was written by the scan itself before it
    // gave up.
    int32_t code = 0;
    m_sidetrim.m_ptrResultCode = &code;
    m_sidetrim.ScanAndEvaluate();
    EXPECT_EQ(code, CSidetrimCCD::kPresetError) << "left for the caller to clear";
    EXPECT_EQ(m_sidetrim.m_bBusy, 0);
    EXPECT_EQ(Count("scan"), 0);
    EXPECT_EQ(Count("send"), 0);
    const std::string folder = m_sidetrim.GetLightPathFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SidetrimScanTest, SheetMovesAndSetUpsAreBounded)
{
    struct Case {
        int generation;
        int status;
        // Generation 10 needs none, a status stuck at 34 uses up the limit, and 48 is ready after
        // one.
        int setUps;  // SEND 137/3
    } cases[] = {{10, 32, 0}, {9, 34, CSidetrimCCD::kMaxPaperSetUps}, {9, 48, 1}};
    for (const Case& c : cases) {
        // The counts below are per case, so commands of the case before must go.
        m_scanner.commands.clear();
        Generation(c.generation);
        PaperStatus(c.status);
        const uint64_t before = m_clock.clock().NowMs();
        m_sidetrim.PrepareScanner();
        EXPECT_EQ(Count("objpos", 2, 14400), 1) << c.generation;
        EXPECT_EQ(Count("send", 137, 3), c.setUps) << c.generation;
        EXPECT_EQ(Count("send", 255, 0), 1);
        // A status stuck at loading or positioning costs at most 90 polls a second apart.
        const uint64_t waited = m_clock.clock().NowMs() - before;
        if (c.status != 48)
            EXPECT_GE(waited, 90u * 1000u);
        // The upper bound is 2,700,000 ms, 45 minutes on the manual clock, against a lower bound
        // of 90,000 ms for a stuck status.
        EXPECT_LT(waited, 90u * 1000u * 30u);
    }
}

TEST_F(SidetrimScanTest, JobClearsTheRunningFlagAfterItsResult)
{
    Generation(10);
    PaperStatus(48);
    m_scanner.setWindowResult = 0;
    CSidetrimCCDJob job;
    ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::Prepare, &m_sidetrim));
    // The results are read, and m_sidetrim is used again, only after the worker has ended.
    job.Join();
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(job.m_pScanner, &m_s);
    EXPECT_EQ(job.m_hScanner, 100);
    // The same preparation run directly supplies the expected result, so the test does not fix a
    // number.
    const int32_t direct = m_sidetrim.PrepareScanner();
    EXPECT_EQ(job.m_iResult, direct);
    // The scan job: no paper, the loaded flag cleared.
    PaperStatus(0);
    // Set to 1, so that the 0 afterwards must come from the job, which is started a second time
    // here.
    m_sidetrim.m_bLoaded = 1;
    ASSERT_TRUE(job.Start(CSidetrimCCDJob::Operation::ScanAndEvaluate, &m_sidetrim));
    job.Join();
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(m_sidetrim.m_bLoaded, 0);
}

}  // namespace
