// What the software oscilloscope asks of the scanner beside its scans, end to
// end through the scanner library to the emulator: the lost-pixel mask kept
// and read back, the adjust that takes its time, the A2 carriage's move to
// its adjustment pattern, a move refused once with 3A/80 and a read refused
// with 2C/00.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "emulator/optics_preset.h"
#include "emulator/pipeline_model.h"
#include "environment/PathHelpers.h"
#include "scanner/ContScan.h"

namespace scannertest {
namespace {

// Type and qualifier select what a SEND acts on: 131 with 4 is the lost-pixel mask, 137 with 1 the
// move to the adjustment pattern.
constexpr int kCorrectionType = 131;
constexpr int kLostPixelMaskQualifier = 4;
constexpr int kCarriageType = 137;
constexpr int kAdjustPatternQualifier = 1;
// The SCSI status CHECK CONDITION, which the send and move calls return when the scanner refuses a
// command.
constexpr int kCheckCondition = 2;

class OscilloscopeCommands : public EmulatorFixture {
protected:
    void OpenPreset(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = nullptr)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            // The preset is applied after this and the test's own changes after the preset, so the
            // test has the last word on a setting.
            s.optics.noise = false;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            if (adjust)
                adjust(s);
        });
    }

    void SetFaults(const std::function<void(qlnemu::Faults&)>& adjust)
    {
        // Starts from default faults each time, so a call replaces whatever was set before, and
        // one with an empty function clears it.
        qlnemu::Faults f;
        adjust(f);
        m_emulator->SetFaults(0, f);
    }

    qlnemu::StationState State() { return m_emulator->GetStationState(0); }
};

TEST_F(OscilloscopeCommands, LostPixelMaskIsKeptAndReadBack)
{
    struct Case {
        const char* name;
        std::function<void(qlnemu::ScannerSettings&)> adjust;
        bool initial;
    };
    // The same steps run on three kinds of station. One starts with the mask already on, so the
    // first read cannot pass by returning a fixed value.
    const Case cases[] = {
        {"optical preset", [](auto& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd-motors", s)); }, false},
        {"started with the mask",
         [](auto& s) {
             ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
             s.lostPixelMask = true;
         },
         true},
        {"pipeline scanner",
         [](auto& s) {
             s.pipelineScanner = true;
             s.familyCode = qlnemu::kPipelineCcdFamily;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenStation(c.adjust);
        // Starts as the opposite of the expected value, so a read that leaves the variable alone
        // is noticed.
        bool use = !c.initial;
        ASSERT_EQ(m_s.Get_UseLostPixelMask(use), 0);
        EXPECT_EQ(use, c.initial);
        // Ends with the mask on. The refused send below carries zeros, so a mask that was taken
        // over would show as switched off.
        for (bool on : {true, false, true}) {
            ASSERT_EQ(m_s.Set_UseLostPixelMask(on), 0);
            ASSERT_EQ(m_s.Get_UseLostPixelMask(use), 0);
            EXPECT_EQ(use, on);
            EXPECT_EQ(State().lostPixelMask, on);
        }
        // A mask of another length is refused and changes nothing.
        uint8_t two[2] = {0, 0};
        EXPECT_EQ(ScanFwd_Send(m_s.GetHandle(), two, 2, kCorrectionType, kLostPixelMaskQualifier), kCheckCondition);
        EXPECT_TRUE(State().lostPixelMask);
        // Each case opens a station of its own, so this one is stopped first.
        StopStation();
    }
}

TEST_F(OscilloscopeCommands, AdjustTakesTheSetTimeOnRequest)
{
    OpenPreset("ccd");
    struct Case {
        uint32_t busyMs;
        uint64_t atLeast, below;
    };
    // Without the request the status is busy for two reads; the wait polls
    // once a second at least five times.
    const Case cases[] = {{0, 5000, 8000}, {60000, 60000, 63000}, {12000, 12000, 15000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyMs);
        // Set for each case, so the busy time of the case before does not carry over.
        SetFaults([&](qlnemu::Faults& f) { f.adjustBusyMs = c.busyMs; });
        const uint64_t start = Now();
        ASSERT_EQ(m_s.Adjust().AdjustAndStitch(AdjustWait), 0);
        const uint64_t took = Now() - start;
        // The lower bound shows that the call waits out the busy time. The upper one leaves 3
        // seconds for the polling, so 12000 ms has to end before 15000.
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
    // Switching the automatic adjust off runs none: no busy time.
    SetFaults([](qlnemu::Faults& f) { f.adjustBusyMs = 60000; });
    const uint64_t start = Now();
    ASSERT_EQ(m_s.Adjust().Disable(AdjustWait), 0);
    // The fault would keep an adjust busy for 60 seconds, so returning within 8 shows that none
    // was started.
    EXPECT_LT(Now() - start, 8000u);
}

TEST_F(OscilloscopeCommands, AdjustPatternMovesTheA2Carriage)
{
    struct Case {
        int32_t position;  // 0: the preset's
        int32_t expected;
    };
    const Case cases[] = {{0, 3600}, {5000, 5000}};
    for (const Case& c : cases) {
        OpenPreset("cis-level", [&](qlnemu::ScannerSettings& s) {
            if (c.position != 0)
                s.a2AdjustPatternPosition = c.position;
        });
        // Moves the carriage to 2400 first, which is neither of the expected positions, so the
        // position found afterwards must come from the send.
        ASSERT_EQ(ScanFwd_ObjectPosition(m_s.GetHandle(), 2, 2400), 0);
        ASSERT_EQ(State().position, 2400);
        // The command has no data: type and qualifier alone cause the move.
        ASSERT_EQ(ScanFwd_Send(m_s.GetHandle(), nullptr, 0, kCarriageType, kAdjustPatternQualifier), 0);
        EXPECT_EQ(State().position, c.expected);
        EXPECT_EQ(m_s.GetPaperStatus(), 48);
        StopStation();
    }
}

TEST_F(OscilloscopeCommands, ObjectPositionRefusedOnceWith3A80)
{
    OpenPreset("cis-level");
    SetFaults([](qlnemu::Faults& f) {
        f.senseOpcode = 0x31;  // OBJECT POSITION
        f.senseAsc = 0x3A;
        f.senseAscq = 0x80;
        // The fault applies to one command and is then used up, which the moves further down
        // depend on.
        f.senseCount = 1;
    });
    const int h = m_s.GetHandle();
    EXPECT_EQ(ScanFwd_ObjectPosition(h, 2, 6000), kCheckCondition);
    // The two sense bytes are joined into one number: 0x3A * 256 + 0x80 = 14848 + 128 = 14976.
    EXPECT_EQ(ScanFwd_GetLastAsc(h), 14976);
    EXPECT_NE(State().position, 6000);
    // Goes to 0 first and then repeats the refused move, which now succeeds because the fault is
    // spent.
    ASSERT_EQ(ScanFwd_ObjectPosition(h, 2, 0), 0);
    ASSERT_EQ(ScanFwd_ObjectPosition(h, 2, 6000), 0);
    EXPECT_EQ(State().position, 6000);
}

TEST_F(OscilloscopeCommands, ReadRefusedWith2C00AndTheScanGoesOn)
{
    const std::string program = m_root.sub("prog/");
    std::filesystem::create_directories(program);
    SetProgramFolderForTesting(program);
    OpenPreset("cis-level");
    m_s.m_bUse_CIS_LightOff = false;
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    {
        // The scan has a block of its own, so it is gone before the program folder setting is
        // changed back.
        CContScan scan(&m_s);
        scan.m_iResolutionOverride = 300;
        ASSERT_EQ(scan.SetScanWindow(3), 0) << scan.m_szError;
        // One read has to succeed before the fault is set, so that the refusal meets a scan that
        // is already running.
        ASSERT_EQ(scan.ReadNext(), 0);
        SetFaults([](qlnemu::Faults& f) { f.imageReadSense = 0x2C00; });
        const int refused = scan.ReadNext();
        EXPECT_NE(refused, 0);
        // GetRealError replaces the value it is given with the scanner's sense code, here 2C in
        // the high byte and 00 in the low one.
        int code = refused;
        m_s.GetRealError(code);
        EXPECT_EQ(code, 0x2C00);
        // Unlike the counted faults of the other tests, this one is cleared by hand before reading
        // on.
        SetFaults([](qlnemu::Faults&) {});
        // The scan continues without a new SetScanWindow, so a refused read does not end it.
        EXPECT_EQ(scan.ReadNext(), 0);
        EXPECT_GT(scan.m_Pic.m_iReceived, 0);
        scan.StopScan();
    }
    SetProgramFolderForTesting("");
}

}  // namespace
}  // namespace scannertest
