// The analogue gain/offset step over the scripted stand-in: the three paths,
// the paper position of the scanner's own calibration, its status loop with
// the busy answer, the time limit and the abort, a failed start, the
// diagnostic errors, and the colour matrix restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/Logger.h"
#include "calport/CGainOffset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace basiccaltest {
namespace {

namespace fs = std::filesystem;
using Calibration = CPCAidedBasicCalibration;

// The type and qualifier of the commands looked for. Type 253 carries the references, and its
// qualifier tells whether they also start the calibration, are just stored, or whether a running
// one is stopped. Type 128 is read with qualifier 0 for the status and sent with qualifier 3 for a
// refeed.
constexpr int kRefType = 253;
constexpr int kStart = 36;
constexpr int kValuesOnly = 38;
constexpr int kStop = 33;
constexpr int kStatusType = 128;
constexpr int kRefeed = 3;

// The step callback is a plain function without an object to write to, so its texts collect in a
// global that SetUp empties.
std::vector<std::string> g_steps;
void RecordStep(const char* text) { g_steps.emplace_back(text); }

// Plays a scanner that calibrates itself on the manual clock. A start command sets the calibrating
// state and its start time, and later status reads compare the clock with them. Tests steer it
// through the fields at the end, or put their own hooks in place of the two that SetUp installs.
class InternalCalibrationTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        g_steps.clear();
        // 54 different bytes, 0x20 to 0x55, so that a lost or swapped byte in the restored
        // matrices shows up in the comparison.
        m_matrices.resize(54);
        for (size_t i = 0; i < m_matrices.size(); ++i)
            m_matrices[i] = static_cast<uint8_t>(0x20 + i);
        m_scanner.onCommand = [this](const Command& c) { OnCommand(c); };
        m_scanner.onStatusRead = [this] { OnStatusRead(); };
    }

    // The scanner's own calibration: after the start command it reports
    // state 0x09 and paper status 0x25 for m_calibrationMs (the manual clock),
    // then the idle state.
    void OnCommand(const Command& c)
    {
        if (c.op != "send")
            return;
        // Set back on each send, so a refused start does not make the stop command after it fail
        // as well.
        m_scanner.sendResult = 0;
        if (c.a == kRefType && c.b == kStart) {
            // A refused start leaves m_calibrating as it was, so the status reads go on reporting
            // the idle state.
            if (m_startResult != 0) {
                m_scanner.sendResult = m_startResult;
                m_scanner.lastAsc = m_startAsc;
                return;
            }
            m_calibrating = true;
            m_calibrationStart = plat::TickCount64();
        }
    }
    void OnStatusRead()
    {
        if (!m_calibrating)
            return;
        // With the default of 30000 ms, a read 29999 ms after the start still reports busy and one
        // at 30000 ms reports idle. With 0 the first read already ends the calibration.
        if (plat::TickCount64() - m_calibrationStart < m_calibrationMs) {
            SetState(0x09, 0x25);
        } else {
            m_calibrating = false;
            SetState(m_idleState);
        }
    }

    // The scanner's pages are read again (a case may have changed them) and
    // it is idle with the paper ready.
    std::unique_ptr<Calibration> Make()
    {
        // A case has to change pages and m_idleState before it calls Make, since the state is set
        // from them here.
        m_s.ClearInquiryPages();
        m_calibrating = false;
        SetState(m_idleState);
        auto cal = std::make_unique<Calibration>(&m_s, 0);
        cal->SetStepTextCallback(RecordStep);
        std::memcpy(cal->m_ColorMatrixBackup, m_matrices.data(), 54);
        // The fractions test the rounding: 221.4 becomes 221, 219.6 becomes 220 and 209.5 becomes
        // 210. Black 7.6, 8.2 and 9.0 go out as 8, 8 and 9 on a CCD scanner, but as 76, 82 and 90
        // on a CIS scanner, so the factor ten is applied before the rounding.
        cal->m_dWhiteRefRgbBarCode[0] = 221.4;
        cal->m_dWhiteRefRgbBarCode[1] = 219.6;
        cal->m_dWhiteRefRgbBarCode[2] = 209.5;
        cal->m_dBlackRefRgbBarCode[0] = 7.6;
        cal->m_dBlackRefRgbBarCode[1] = 8.2;
        cal->m_dBlackRefRgbBarCode[2] = 9.0;
        return cal;
    }

    // Picks the sends of one type and qualifier out of the recorded commands, in the order they
    // were sent.
    std::vector<Command> Sends(int type, int qualifier) const
    {
        std::vector<Command> out;
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == type && c.b == qualifier)
                out.push_back(c);
        return out;
    }
    // Counts status reads from the first start command on. Reads made earlier, for instance around
    // the positioning, would otherwise blur the count of the waiting loop.
    size_t StatusReadsAfterStart() const
    {
        size_t n = 0;
        bool started = false;
        for (const auto& c : m_scanner.commands) {
            if (c.op == "send" && c.a == kRefType && c.b == kStart)
                started = true;
            else if (started && c.op == "read" && c.a == kStatusType && c.b == 0)
                ++n;
        }
        return n;
    }
    // Two 64-byte records of the diagnostic error list.
    void QueueDiagnostics(const std::vector<std::pair<int, std::string>>& entries)
    {
        // The list is fetched in two reads, so two answers are queued: first the 4-byte head
        // alone, then the same head followed by the records. Its last two bytes hold the length of
        // the records; two entries give 128, stored as 0x00 0x80.
        const int length = static_cast<int>(entries.size()) * 64;
        m_scanner.diagnostics.push_back({0, Bytes{0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}});
        Bytes list{0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        for (const auto& [code, text] : entries) {
            // A record is zero filled, with the code in the first two bytes, high byte first, and
            // the text behind it. The text must fit the remaining 62 bytes, and a shorter one is
            // ended by the zeros.
            Bytes record(64, 0);
            record[0] = static_cast<uint8_t>(code >> 8);
            record[1] = static_cast<uint8_t>(code);
            std::copy(text.begin(), text.end(), record.begin() + 2);
            list.insert(list.end(), record.begin(), record.end());
        }
        m_scanner.diagnostics.push_back({0, list});
    }

    Bytes m_matrices;
    bool m_calibrating = false;
    uint64_t m_calibrationStart = 0;
    // How long the played calibration runs, in milliseconds of the manual clock.
    uint64_t m_calibrationMs = 30000;
    int m_idleState = 4;
    // Any value but 0 makes the start command fail with it, and m_startAsc is then the sense code
    // the scanner reports.
    int m_startResult = 0;
    int m_startAsc = 0;
};

TEST_F(InternalCalibrationTest, TheScannerCalibratesWithTheReferencesAndThePcWaitsForItsEnd)
{
    auto cal = Make();
    const uint64_t t0 = plat::TickCount64();
    EXPECT_EQ(cal->DoInternalBasicCalibration(), 0);
    EXPECT_FALSE(cal->m_bCalibrationFailed);
    ASSERT_EQ(Sends(kRefType, kStart).size(), 1u);
    // White rounded, black as it is on a CCD scanner.
    EXPECT_EQ(Sends(kRefType, kStart)[0].data, (Bytes{221, 220, 210, 8, 8, 9}));
    // On this path the references travel with the start command, so they are not also sent by
    // themselves, and a calibration that ends normally needs no stop.
    EXPECT_TRUE(Sends(kRefType, kValuesOnly).empty());
    EXPECT_TRUE(Sends(kRefType, kStop).empty());
    // 5 s after the positioning, 0.2 s, then one status read a second until
    // the scanner's 30 s are over.
    EXPECT_GE(plat::TickCount64() - t0, 35000u);
    // One read a second over 30 s gives at least 30.
    EXPECT_GE(StatusReadsAfterStart(), 30u);
    EXPECT_TRUE(Logged("DoInternalBasicCalibration() :: 0x09: Adjusting"));
    EXPECT_TRUE(Logged("DoInternalBasicCalibration() :: 0x25: Busy basic calibrating"));
    EXPECT_TRUE(LoggedContaining("Final Gain/Offset"));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"Gain/Offset"}));
    // The diagnostic error list was read once: its head.
    EXPECT_EQ(m_scanner.Count("recvdiag"), 1u);
}

// The position the paper is moved to before the scanner's own calibration.
TEST_F(InternalCalibrationTest, ThePaperGoesToTheWhiteAreaOfTheSheet)
{
    // Types 3 and 9 are moved 600 units further than type 2 and wait 15 s instead of 5 s: 10500
    // against 9900, and 900 against 300 when the other mode is selected. A white patch on the
    // sheet replaces these fixed positions with one taken from the patch.
    struct Case {
        const char* name;
        int type;
        uint8_t modes;
        int selectedDpi;
        bool whitePatch;
        int position;
        uint64_t minimumWaitMs;
    };
    const Case cases[] = {
        {"no patch, one mode", 2, 1, 0, false, 9900, 5000},
        {"no patch, type 3", 3, 1, 0, false, 10500, 15000},
        {"no patch, type 9, other mode", 9, 3, 600, false, 900, 15000},
        {"no patch, other mode", 2, 3, 600, false, 300, 5000},
        {"no patch, mode 0 selected", 2, 3, 300, false, 9900, 5000},
        {"patch 10 + 2 inches", 3, 3, 600, true, 13800, 15000},
    };
    // Modes 0 and 1 at 300 and 600 dpi.
    SetBE16(0xC1, 135, 300);
    SetBE16(0xC1, 137, 600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        SetType(c.type);
        Page(0xC1, 125) = c.modes;
        // The selected resolution as a 16-bit value, high byte first: 600 is stored as 0x02 0x58.
        m_scanner.buffers[224] = Bytes{static_cast<uint8_t>(c.selectedDpi >> 8), static_cast<uint8_t>(c.selectedDpi)};
        // The scanner is idle again at the first status read, so the time measured below is almost
        // entirely the wait for the positioning.
        m_calibrationMs = 0;
        auto cal = Make();
        cal->m_bSoftwareInternalCalibration = false;
        if (c.whitePatch)
            cal->m_SheetInfo.WhitePatch.Set(true, 0.0, 30.0, 10.0, 2.0);
        const uint64_t t0 = plat::TickCount64();
        EXPECT_EQ(cal->DoInternalBasicCalibration(), 0);
        const auto moves = m_scanner.Of("objpos");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].a, 2);
        EXPECT_EQ(moves[0].b, c.position);
        EXPECT_GE(plat::TickCount64() - t0, c.minimumWaitMs);
    }
}

TEST_F(InternalCalibrationTest, PositioningAnswers)
{
    // Code 2 means that the sense code holds the reason, so the sense code becomes the result;
    // another code is returned as it is. In none of the cases may the calibration start.
    struct Case {
        const char* name;
        int code;
        int asc;
        int result;
        bool started;
    };
    const Case cases[] = {
        {"0x3A85 as sense code", 2, 0x3A85, 0x3A85, false},
        {"0x3A85 as code", 0x3A85, 0, 0x3A85, false},
        {"other sense code", 2, 0x2400, 0x2400, false},
        {"other code", 0x1234, 0, 0x1234, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        m_scanner.objectPositionResult = c.code;
        m_scanner.lastAsc = c.asc;
        auto cal = Make();
        EXPECT_EQ(cal->DoInternalBasicCalibration(), c.result);
        EXPECT_EQ(!Sends(kRefType, kStart).empty(), c.started);
        // A positioning that fails ends the step with its code but does not mark the calibration
        // as failed.
        EXPECT_FALSE(cal->m_bCalibrationFailed);
    }
}

TEST_F(InternalCalibrationTest, ABusyStatusReadKeepsTheLoopWaitingThoughTheBytesSayReady)
{
    m_calibrationMs = 0;
    // Replaces the fixture's hook, so m_calibrating stays false and just the queued answers report
    // busy. They are queued at the start command, so that no earlier status read uses them up.
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "send" && c.a == kRefType && c.b == kStart)
            for (int i = 0; i < 4; ++i)
                m_scanner.reads[kStatusKey].push_back({-1001, Status(4, 0x30)});
    };
    auto cal = Make();
    EXPECT_EQ(cal->DoInternalBasicCalibration(), 0);
    // The wrapper reads the busy answer as paper status 0x25.
    EXPECT_EQ(StatusReadsAfterStart(), 5u);
    const auto lines = LogLines();
    // Four busy answers make four log lines; the fifth read gets the ordinary idle state and ends
    // the loop.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DoInternalBasicCalibration() :: 0x25: Busy basic calibrating"), 4);
    EXPECT_FALSE(cal->m_bCalibrationFailed);
}

TEST_F(InternalCalibrationTest, AScannerThatStaysCalibratingIsStoppedAfterTenMinutes)
{
    struct Case {
        const char* name;
        int generation;
        bool busyAnswer;
    };
    // State 0x09 with paper status 0x25, and the busy answer for ever.
    for (const Case& c : {Case{"state 0x09", 6, false}, Case{"state 0x09, generation 7", 7, false},
                          Case{"busy answer", 6, true}}) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        SetGeneration(c.generation);
        // A duration the manual clock will not reach, so the time limit has to end the loop.
        m_calibrationMs = UINT64_MAX / 2;
        // Each status read queues its own busy answer, so the queue does not run dry however long
        // the loop asks.
        if (c.busyAnswer)
            m_scanner.onStatusRead = [this] {
                if (m_calibrating)
                    m_scanner.reads[kStatusKey].push_back({-1001, Status(4, 0x30)});
            };
        auto cal = Make();
        const uint64_t t0 = plat::TickCount64();
        EXPECT_EQ(cal->DoInternalBasicCalibration(), Calibration::kPlainFailure);
        const uint64_t waited = plat::TickCount64() - t0;
        // Positioning 5 s, the start, the generation's 20 s, then 600 s.
        EXPECT_GE(waited, 600000u);
        // 5 s, 0.2 s, 20 s and 600 s add up to about 625 s, which leaves a little room for the
        // loop's one-second steps.
        EXPECT_LE(waited, 630000u);
        EXPECT_TRUE(cal->m_bCalibrationFailed);
        EXPECT_GE(TraceReads(), 1u);
        EXPECT_TRUE(Logged("DoInternalBasicCalibration() :: time-out"));
        EXPECT_STREQ(cal->m_szErrorText, "DoInternalBasicCalibration() :: time-out");
        // Not a scanner that reported diagnostic errors.
        EXPECT_EQ(m_scanner.Count("recvdiag"), 0u);
        // Puts the fixture's hook back, so that a case with its own hook cannot affect a case
        // after it.
        m_scanner.onStatusRead = [this] { OnStatusRead(); };
    }
}

TEST_F(InternalCalibrationTest, TheTimeOutStopsTheScannerInStates6And8)
{
    // A scanner that reports state 8 with paper status 0x25 for ever.
    m_scanner.onStatusRead = [this] {
        if (m_calibrating)
            SetState(8, 0x25);
    };
    auto cal = Make();
    EXPECT_EQ(cal->DoInternalBasicCalibration(), Calibration::kPlainFailure);
    // Whether a stop is sent depends on the state the scanner reports: 6 and 8 get one, while
    // state 4 gets none, as the failed-start cases show.
    EXPECT_EQ(Sends(kRefType, kStop).size(), 1u);
}

TEST_F(InternalCalibrationTest, AnAbortStopsTheScannerAndEndsWith0)
{
    m_idleState = 6;
    m_calibrationMs = UINT64_MAX / 2;
    auto cal = Make();
    // The hook sets the abort flag from inside the running call through this pointer, which stays
    // valid because cal outlives the call.
    Calibration* raw = cal.get();
    int reads = 0;
    m_scanner.onStatusRead = [&] {
        if (!m_calibrating)
            return;
        SetState(6, 0x25);
        // The abort comes during the third read, so the loop is already waiting and has to notice
        // the flag by itself.
        if (++reads == 3)
            raw->m_bAbort = true;
    };
    // An abort is neither an error nor a failed calibration: the result is 0, the flag stays clear
    // and the diagnostic errors are not asked for.
    EXPECT_EQ(cal->DoInternalBasicCalibration(), 0);
    EXPECT_EQ(reads, 4);  // three in the loop and the stop command's state read
    EXPECT_EQ(Sends(kRefType, kStop).size(), 1u);
    EXPECT_FALSE(cal->m_bCalibrationFailed);
    EXPECT_EQ(m_scanner.Count("recvdiag"), 0u);
}

TEST_F(InternalCalibrationTest, AFailedStartStopsRestoresAndReturnsItsCode)
{
    // As with the positioning, code 2 hands over to the sense code while 0x55 is returned itself.
    // The stop depends on the state and the matrix restore on the colour mode, so the cases vary
    // both.
    struct Case {
        const char* name;
        int state;
        bool colour;
        int code;
        int asc;
        int result;
        bool stop;
    };
    const Case cases[] = {
        {"state 6, colour", 6, true, 2, 0x2600, 0x2600, true},
        {"state 8, gray", 8, false, 0x55, 0, 0x55, true},
        {"state 4, colour", 4, true, 2, 0x3A00, 0x3A00, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        SetState(c.state);
        m_idleState = c.state;
        SetColour(c.colour);
        m_startResult = c.code;
        m_startAsc = c.asc;
        auto cal = Make();
        EXPECT_EQ(cal->DoInternalBasicCalibration(), c.result);
        EXPECT_EQ(Sends(kRefType, kStop).size(), c.stop ? 1u : 0u);
        const auto writes = m_scanner.Of("writebuffer");
        if (c.colour) {
            // The matrices may arrive in several writes, so these are joined in order before the
            // comparison with the 54 bytes.
            Bytes written;
            for (const auto& w : writes)
                written.insert(written.end(), w.data.begin(), w.data.end());
            EXPECT_EQ(written, m_matrices);
        } else {
            EXPECT_TRUE(writes.empty());
        }
        EXPECT_TRUE(LoggedContaining("CPCAidedBasicCalibration::Error StartInternalBasicCalibration()"));
        char line[64];
        // For the first case the line reads "ErrorNo = 9728 , (0x2600)", the same code in decimal
        // and in hex.
        std::snprintf(line, sizeof line, "ErrorNo = %d , (0x%X)", c.result, static_cast<unsigned>(c.result));
        EXPECT_TRUE(Logged(line));
        // The diagnostic list is read after a calibration has run, not after a start that was
        // refused.
        EXPECT_EQ(m_scanner.Count("recvdiag"), 0u);
    }
}

TEST_F(InternalCalibrationTest, DiagnosticErrorsGive37168AndTheCombinedText)
{
    QueueDiagnostics({{0x0101, "Lamp A weak"}, {0x0202, "Offset out of range"}});
    // The level belongs to the shared log, so it is put back to 0 straight after the call and does
    // not carry over into other tests.
    TheLog().SetLogLevel(1);
    auto cal = Make();
    EXPECT_EQ(cal->DoInternalBasicCalibration(), Calibration::kPlainFailure);
    TheLog().SetLogLevel(0);
    EXPECT_TRUE(cal->m_bCalibrationFailed);
    EXPECT_GE(TraceReads(), 1u);
    // The texts are joined in list order, each followed by a line feed, the last one too.
    EXPECT_STREQ(cal->m_szErrorText, "Lamp A weak\nOffset out of range\n");
    EXPECT_TRUE(Logged("ERROR_CALIB:: m_ptrScanner->Diagnostics().ReceiveDiagnosticErrors(). Count = 2"));
    EXPECT_TRUE(Logged("Lamp A weak"));
    // The final values are logged just for a calibration that succeeded.
    EXPECT_FALSE(LoggedContaining("Final Gain/Offset"));
}

TEST_F(InternalCalibrationTest, AFailedLastStatusReadIsTheResult)
{
    m_calibrationMs = 3000;
    // For 3 s the scanner calibrates as usual, then the status reads themselves fail with 0x77.
    // The bytes still say calibrating, so it is the read's code that must end the loop.
    m_scanner.onStatusRead = [this] {
        if (m_calibrating && plat::TickCount64() - m_calibrationStart >= m_calibrationMs)
            m_scanner.reads[kStatusKey].push_back({0x77, Status(9, 0x25)});
        else
            OnStatusRead();
    };
    auto cal = Make();
    EXPECT_EQ(cal->DoInternalBasicCalibration(), 0x77);
    // A status read that fails gives its own code as the result and leaves the calibration's
    // failure flag clear.
    EXPECT_FALSE(cal->m_bCalibrationFailed);
}

// The bin families: the PC's bin search with the references sent first.
TEST_F(InternalCalibrationTest, BinFamiliesRefeedAgainExceptFamily11)
{
    struct Case {
        int family;
        size_t refeeds;
    };
    for (const Case c : {Case{11, 1}, Case{15, 3}, Case{16, 3}}) {
        SCOPED_TRACE(c.family);
        m_scanner.commands.clear();
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        SetGeneration(7);
        SetType(8);
        // Setting a window and scanning both fail, so the search ends early and its error has to
        // come through. The commands sent around it are what the case looks at.
        m_scanner.scanResult = 0x1111;
        m_scanner.setWindowResult = 0x1111;
        auto cal = Make();
        const int result = cal->DoInternalBasicCalibration();
        EXPECT_NE(result, 0);
        EXPECT_EQ(result, cal->m_iErrorNo);
        EXPECT_EQ(cal->m_pCisBinGainOffset, nullptr);
        // Family 11 refeeds once, the other two families three times.
        EXPECT_EQ(Sends(kStatusType, kRefeed).size(), c.refeeds);
        ASSERT_EQ(Sends(kRefType, kValuesOnly).size(), 1u);
        // Black × 10 on a CIS scanner.
        EXPECT_EQ(Sends(kRefType, kValuesOnly)[0].data, (Bytes{221, 220, 210, 76, 82, 90}));
        EXPECT_TRUE(Sends(kRefType, kStart).empty());
        EXPECT_TRUE(Logged("Do Cis Bin Gain Offset calibration"));
        // The references did go out once, yet the flag stays clear on this path; the CIS software
        // path below sets it.
        EXPECT_FALSE(cal->m_bBlackWhiteRefSent);
    }
}

TEST_F(InternalCalibrationTest, TheCisSoftwarePathFailsWith37168)
{
    SetType(7);
    // With windows and scans refused the PC's search cannot succeed, and the step must turn that
    // into the plain failure code.
    m_scanner.scanResult = 0x1111;
    m_scanner.setWindowResult = 0x1111;
    qln::worker::CalibrateBasicParameters settings;
    settings.LimitGainMax_color = 300;
    settings.LimitGainMax_gray = 200;
    CResults_BasicCalibration results;
    TheLog().SetLogLevel(1);
    for (const bool saveErrorFiles : {false, true}) {
        SCOPED_TRACE(saveErrorFiles);
        auto cal = Make();
        cal->m_ptrSettings = &settings;
        cal->m_ptrResults = &results;
        cal->m_iDpiModeIndex = 1;
        const std::string folder = m_root.sub(saveErrorFiles ? "on/" : "off/");
        cal->SetOutputFolder(folder);
        cal->m_bSaveErrorFiles = saveErrorFiles;
        // An older text is planted to show that the step empties it and does not leave a stale
        // message beside the new failure.
        std::snprintf(cal->m_szErrorText, sizeof cal->m_szErrorText, "%s", "earlier");
        EXPECT_EQ(cal->DoInternalBasicCalibration(), Calibration::kPlainFailure);
        EXPECT_TRUE(cal->m_bCalibrationFailed);
        EXPECT_TRUE(cal->m_bBlackWhiteRefSent);
        EXPECT_EQ(cal->m_pCisGainOffsetCalibration, nullptr);
        EXPECT_STREQ(cal->m_szErrorText, "");
        EXPECT_TRUE(Logged("CIS Gain/Offset Calibration Failed"));
        // Nothing was scanned, so the picture cannot be written either way.
        EXPECT_FALSE(fs::exists(folder + "GainOffset_Error.tif"));
        // The PC does the calibration on this path, so the scanner's own one must stay unstarted.
        EXPECT_TRUE(Sends(kRefType, kStart).empty());
    }
    TheLog().SetLogLevel(0);
}

TEST_F(InternalCalibrationTest, RestoreColorMatrix)
{
    // In colour the backup is written back and announced as a step; in grey there is nothing to
    // restore, and "Done" is the one text reported.
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        m_scanner.commands.clear();
        g_steps.clear();
        SetColour(colour);
        auto cal = Make();
        EXPECT_EQ(cal->RestoreColorMatrix(), 0);
        const auto writes = m_scanner.Of("writebuffer");
        if (colour) {
            EXPECT_EQ(g_steps, (std::vector<std::string>{"Restore Color Matrix", "Done"}));
            Bytes written;
            for (const auto& w : writes)
                written.insert(written.end(), w.data.begin(), w.data.end());
            EXPECT_EQ(written, m_matrices);
        } else {
            EXPECT_EQ(g_steps, (std::vector<std::string>{"Done"}));
            // Nothing is written and the paper stays.
            EXPECT_TRUE(writes.empty());
            EXPECT_EQ(m_scanner.Count("send"), 0u);
            EXPECT_EQ(m_scanner.Count("tur"), 0u);
        }
    }
    // A write to buffer 7 now fails, and the restore must report that and not return 0.
    m_scanner.failBuffer[7] = 0x2600;
    SetColour(true);
    auto cal = Make();
    EXPECT_NE(cal->RestoreColorMatrix(), 0);
}

}  // namespace
}  // namespace basiccaltest
