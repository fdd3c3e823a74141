// Waits after a reboot or a model change, black level and firmware trace.
#include <algorithm>
#include <filesystem>

#include "QlnLowLevel.h"
#include "ScannerRig.h"
#include "ScannerTestFiles.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"

namespace scannertest {
namespace {

// Checks how CScanner waits for a scanner that reboots, changes its model or loses its connection,
// and how it reads black levels and the firmware trace. QueueStatus scripts status answers that
// are used up in order, AlwaysStatus the one that follows them, and the tests then compare the
// result, the number of reads and the time passed on Now(). Cancellation and the reservation are
// reached through static calls and outlast a single wait, so tests set and reset them around it.
// RestoreTest adds a scripted calibration and a backup folder, and LostConnection covers errors
// that end a wait early.
const int kCancelled = static_cast<int>(0x80370078u);

// Byte 38 works the other way round: 0 means safe mode and 1 means normal operation. The rest is a
// status answer with the given state.
Bytes SafeMode(int state, bool safe)
{
    Bytes r = Status(state, 48, 0, 40);
    r[28] = 39;
    r[38] = safe ? 0 : 1;
    return r;
}

// The status is read before the time is checked, so a bound of 0 still gives one read. State 4
// does not end this wait, although it ends the reboot wait below.
TEST_F(ScannerTest, ModeReadyWaitOfZeroSecondsReadsOnce)
{
    AlwaysStatus(Status(4, 48));
    EXPECT_EQ(m_s.WaitForModeReadyAfterReboot(0), kErrorTimeOutOnRequest);
    EXPECT_EQ(StatusReads(), 1u);
    EXPECT_TRUE(Logged("CScanner::WaitForModeReadyAfterReboot ERROR_TIME_OUT_ON_REQUEST"));
}

// A locked device counts as busy and is asked again: 2 s at 200 ms make ten reads. The timeout is
// both returned and kept as the error number.
TEST_F(ScannerTest, ModeReadyWaitOnABusyScannerReadsTenTimes200msApart)
{
    m_scanner.lastRead[kStatusKey] = {QLN_SCAN_DEVICE_LOCK_FAILED, {}};
    const uint64_t start = Now();
    EXPECT_EQ(m_s.WaitForModeReadyAfterReboot(2), kErrorTimeOutOnRequest);
    EXPECT_EQ(StatusReads(), 10u);
    EXPECT_EQ(Now() - start, 2000u);
    EXPECT_EQ(m_s.GetErrorNo(), kErrorTimeOutOnRequest);
}

// State 3 keeps the wait going and state 5 ends it with 0, so two reads are enough. A failure such
// as -115 is passed on and not turned into a timeout.
TEST_F(ScannerTest, ModeReadyWaitEndsOnState5AndReturnsOtherFailures)
{
    QueueStatus(Status(3, 48));
    AlwaysStatus(Status(5, 48));
    EXPECT_EQ(m_s.WaitForModeReadyAfterReboot(10), 0);
    EXPECT_EQ(StatusReads(), 2u);
    m_scanner.lastRead[kStatusKey] = {-115, {}};
    EXPECT_EQ(m_s.WaitForModeReadyAfterReboot(10), -115);
}

TEST_F(ScannerTest, SafeModeScannerIsColdRebootedThenPolledEvery500ms)
{
    QueueStatus(Status(4, 48));            // GetScannerState: ready
    QueueStatus(SafeMode(4, true));        // the safe-mode check: in safe mode
    QueueStatus(Status(2, 48));            // rebooting
    QueueStatus(Status(2, 48));
    QueueStatus(Status(4, 48));            // ready again
    // The sixth read is a second safe-mode check after the reboot; it has to find byte 38 set, or
    // the scanner would still count as being in safe mode.
    AlwaysStatus(SafeMode(4, false));      // no longer in safe mode
    std::vector<uint64_t> reads;
    // Notes the time of each status read. Reads 0 and 1 come before the reboot, so the gap from 1
    // to 2 is the 2000 ms pause after it and the later gaps are the polling step.
    m_scanner.onStatusRead = [&] { reads.push_back(Now()); };
    EXPECT_EQ(m_s.WaitForScannerReadyAfterReboot(60, false), 0);
    EXPECT_EQ(m_scanner.Count("senddiag"), 1u);
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ(reads[2] - reads[1], 2000u);
    EXPECT_EQ(reads[3] - reads[2], 500u);
    EXPECT_EQ(reads[4] - reads[3], 500u);
    EXPECT_TRUE(Logged("CScanner::WaitForScannerReadyAfterReboot qlnResult 0h, status 4"));
}

// True leaves out the safe-mode check: state 3 ends the wait although the answer says safe mode,
// and no reboot is sent. In state 9 a bound of 5 s ends after 4500 ms, nine steps of 500.
TEST_F(ScannerTest, RebootWaitWithoutSafeModeCheckEndsAtTheFirstReadyState)
{
    AlwaysStatus(SafeMode(3, true));
    EXPECT_EQ(m_s.WaitForScannerReadyAfterReboot(60, true), 0);
    EXPECT_EQ(m_scanner.Count("senddiag"), 0u);
    AlwaysStatus(Status(9, 48));
    const uint64_t start = Now();
    EXPECT_EQ(m_s.WaitForScannerReadyAfterReboot(5, true), kErrorTimeOutOnRequest);
    EXPECT_EQ(Now() - start, 9 * 500u);
}

struct ModelChangeCase {
    int state;
    int expected;
};

class ModelChangeTest : public ScannerTest, public ::testing::WithParamInterface<ModelChangeCase> {};

TEST_P(ModelChangeTest, StateAfterAModelChange)
{
    AlwaysStatus(SafeMode(GetParam().state, false));
    EXPECT_EQ(m_s.WaitForScannerReadyAfterModelChange(30), GetParam().expected);
}

// States 5 and 12 end the wait with their own errors, converted by ToQlnResult. State 3 runs into
// the timeout here, although the reboot wait accepts it as ready.
INSTANTIATE_TEST_SUITE_P(States, ModelChangeTest,
                         ::testing::Values(ModelChangeCase{5, static_cast<int>(ToQlnResult(1012))},
                                           ModelChangeCase{12, static_cast<int>(ToQlnResult(846))},
                                           ModelChangeCase{4, 0}, ModelChangeCase{3, kErrorTimeOutOnRequest}));

// State 7 stands for the group here. The scanner is reserved first so that the release can be
// seen, both as a command and in the static flag, which must be false afterwards.
TEST_F(ScannerTest, ModelChangeReleasesAndWarmRebootsInStates6To8)
{
    ASSERT_EQ(m_s.ReserveScanner(true), 0);
    QueueStatus(SafeMode(7, false));
    AlwaysStatus(SafeMode(4, false));
    EXPECT_EQ(m_s.WaitForScannerReadyAfterModelChange(30), 0);
    EXPECT_EQ(m_scanner.Count("release"), 1u);
    EXPECT_FALSE(CScanner::IsScannerReserved());
    EXPECT_GE(m_scanner.Count("senddiag"), 1u);
}

// The cancel code has its top bit set, so as an int it is negative; the last line compares it as
// unsigned. A request stays set until Reset, so it is cleared after a wait and made anew before
// the next one.
TEST_F(ScannerTest, CancelEndsEveryCancellableWait)
{
    AlwaysStatus(Status(9, 48));
    CCancel::RequestCancel();
    EXPECT_EQ(m_s.WaitForScannerReadyAfterReboot(60, false), kCancelled);
    CCancel::Reset();

    m_scanner.lastRead[kStatusKey] = {-115, {}};
    CCancel::RequestCancel();
    int state = 0;
    EXPECT_EQ(m_s.WaitForScannerStateRead(&state, 10000), kCancelled);
    CCancel::Reset();

    CCancel::RequestCancel();
    EXPECT_EQ(m_s.WaitForScannerReadyAfterModelChange(30), kCancelled);
    CCancel::Reset();

    // The scanner is ready now, yet the pending request wins, so cancellation is looked at before
    // a ready state is accepted.
    AlwaysStatus(SafeMode(4, false));
    CCancel::RequestCancel();
    EXPECT_EQ(m_s.WaitForScannerReadyAfterModelChange(30), kCancelled);
    EXPECT_EQ(static_cast<uint32_t>(kCancelled), 0x80370078u);
}

// When the time is up the caller gets the last read's own failure, -115, and not a timeout. The
// wait ends at 2500 ms, one 500 ms step past the bound of 2000.
TEST_F(ScannerTest, StateReadWaitReturnsTheLastFailureAfterItsTime)
{
    m_scanner.lastRead[kStatusKey] = {-115, {}};
    int state = 0;
    const uint64_t start = Now();
    EXPECT_EQ(m_s.WaitForScannerStateRead(&state, 2000), -115);
    EXPECT_EQ(Now() - start, 2500u);
}

// Returns 0 even when the scanner is still in state 10 after ten seconds, so the result does not
// tell a caller that the state has changed.
TEST_F(ScannerTest, WaitWhileState10EndsAfterTenSeconds)
{
    AlwaysStatus(Status(10, 48));
    const uint64_t start = Now();
    EXPECT_EQ(m_s.WaitWhileState10(), 0);
    EXPECT_EQ(Now() - start, 10000u);
    AlwaysStatus(Status(4, 48));
    EXPECT_EQ(m_s.WaitWhileState10(), 0);
}

TEST_F(ScannerTest, BlackLevelIsReadOnceBetweenTwoScans)
{
    Page(0xC6, 90) = 1;
    m_scanner.lastRead[0x80 << 16 | 224] = {0, Bytes(4096, 'x')};
    // Counts the recorded reads of the black level status, leaving out other reads that the calls
    // may cause.
    auto blackReads = [this] {
        const auto reads = m_scanner.Of("read");
        return std::count_if(reads.begin(), reads.end(), [](const Command& c) { return c.a == 0x80 && c.b == 224; });
    };
    // The first scan reads no level. A call after it does, and the next call does not repeat it.
    // The second scan finds the level already read and adds nothing; the third finds none read
    // since the second and reads it itself, so the count goes 0, 1, 1, 2.
    EXPECT_EQ(m_s.SendScanCommand(0), 0);
    EXPECT_EQ(blackReads(), 0);
    EXPECT_EQ(m_s.ReadAndLogBlackLevelStatus(), 0);
    EXPECT_EQ(m_s.ReadAndLogBlackLevelStatus(), 0);
    EXPECT_EQ(blackReads(), 1);
    EXPECT_EQ(m_s.SendScanCommand(0), 0);
    EXPECT_EQ(blackReads(), 1);
    EXPECT_EQ(m_s.SendScanCommand(0), 0);
    EXPECT_EQ(blackReads(), 2);
}

// A read that succeeds but brings 100 bytes is a failure: the call returns 2 and logs the result,
// the ASC and the size. The misspelt word in the expected text has to match the log.
TEST_F(ScannerTest, ShortBlackLevelAnswerIsLoggedAndGives2)
{
    Page(0xC6, 90) = 3;
    m_scanner.lastRead[0x80 << 16 | 224] = {0, Bytes(100, 'x')};
    m_scanner.lastAsc = 0x1234;
    m_s.SendScanCommand(0);
    EXPECT_EQ(m_s.ReadAndLogBlackLevelStatus(), 2);
    EXPECT_TRUE(Logged("ReadAndLogBlackLevelStatus ERROR: 0, asc 1234h, recieved 100"));
    short values[4] = {9, 9, 9, 9};
    m_scanner.lastRead[0x80 << 16 | 225] = {0, Bytes{0, 1, 0, 2}};
    // The second argument is a length in bytes. Four bytes arrive, so asking for 8 gives 2 and
    // asking for 4 gives 0.
    EXPECT_EQ(m_s.ReadBlackLevelValues(values, 8), 2);
    EXPECT_EQ(m_s.ReadBlackLevelValues(values, 4), 0);
}

// Without byte 175 of page 0xC1 there is no switch command. Turning the first option off or the
// second on gives a warning and still returns 0. Turning the first on sends two plain texts, the
// ignore request before the clearing.
TEST_F(ScannerTest, IgnoreBlackLevelErrorsOnOlderFirmware)
{
    EXPECT_EQ(m_s.SetIgnoreBlackLevelErrors(false, true), 0);
    EXPECT_EQ(m_scanner.Count("send"), 0u);
    EXPECT_TRUE(Logged("WARNING: Ignore errors cannot be deactivated with the current scanner firmware."));
    EXPECT_TRUE(Logged("WARNING: Black level errors cannot be set to be ignored with the current scanner firmware."));
    EXPECT_EQ(m_s.SetIgnoreBlackLevelErrors(true, false), 0);
    const auto sends = m_scanner.Of("send");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(std::string(sends[0].data.begin(), sends[0].data.end()), "ignore errors");
    EXPECT_EQ(std::string(sends[1].data.begin(), sends[1].data.end()), "clear errors");
}

TEST_F(ScannerTest, IgnoreBlackLevelErrorsOnNewerFirmwareSendsTheSwitch)
{
    Page(0xC1, 175) = 1;
    EXPECT_EQ(m_s.SetIgnoreBlackLevelErrors(true, true), 0);
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 128);
    EXPECT_EQ(send.b, 208);
    // With the newer firmware a single command of two bytes replaces the two texts.
    EXPECT_EQ(send.data, (Bytes{1, 3}));
    EXPECT_TRUE(Logged("Set IgnoreBlackLevelErrors 1"));
}

struct TraceCase {
    // Goes into the first four bytes of the answer, high byte first.
    uint32_t length;
    bool failed;
};

class TraceTest : public ScannerTest, public ::testing::WithParamInterface<TraceCase> {};

// The call returns 0 whether the trace could be read or not, so only the log tells the cases
// apart; exactly one of the two messages may appear.
TEST_P(TraceTest, TraceLengthField)
{
    Bytes answer(4 + 16, 'T');
    const uint32_t n = GetParam().length;
    answer[0] = static_cast<uint8_t>(n >> 24);
    answer[1] = static_cast<uint8_t>(n >> 16);
    answer[2] = static_cast<uint8_t>(n >> 8);
    answer[3] = static_cast<uint8_t>(n);
    m_scanner.lastRead[240 << 16 | 16] = {0, answer};
    EXPECT_EQ(m_s.DumpFirmwareTrace(), 0);
    EXPECT_EQ(LoggedContaining("FW trace - failed or no bytes read"), GetParam().failed);
    EXPECT_EQ(LoggedContaining("FW trace - start"), !GetParam().failed);
    EXPECT_EQ(m_scanner.Of("read").back().length, 0xFFFC);
}

// The length is taken as signed: 0x80000000 and 0xFFFFFFFF are negative and fail, as 0 does.
// 0x7FFFFFFF is accepted although just 16 bytes of text follow.
INSTANTIATE_TEST_SUITE_P(Lengths, TraceTest,
                         ::testing::Values(TraceCase{0x80000000u, true}, TraceCase{0xFFFFFFFFu, true}, TraceCase{0, true},
                                           TraceCase{5, false}, TraceCase{0x7FFFFFFFu, false}));

TEST_F(ScannerTest, TraceTextIsLoggedUpToItsLength)
{
    // The length says 5, so the X and Y behind the text must not be logged.
    Bytes answer = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 'X', 'Y'};
    m_scanner.lastRead[240 << 16 | 16] = {0, answer};
    m_s.DumpFirmwareTrace();
    EXPECT_TRUE(Logged("hello"));
    EXPECT_TRUE(Logged("---------------------------- FW trace - start, iNrBytesRead: 5 ----------------------------"));
    // With this switch set the call returns 0 without sending a command; the list is cleared first
    // so that the earlier read does not count.
    m_s.m_bNoFirmwareTrace = true;
    m_scanner.commands.clear();
    EXPECT_EQ(m_s.DumpFirmwareTrace(), 0);
    EXPECT_TRUE(m_scanner.commands.empty());
}

// The folder does not exist, so the restore must fail before it gives up the reservation or
// reboots the scanner.
TEST_F(ScannerTest, FailedRestoreStopsBeforeTheReboot)
{
    EXPECT_NE(m_s.RestoreCalibration(m_root.sub("nothing").c_str(), false), 0);
    EXPECT_EQ(m_scanner.Count("release"), 0u);
    EXPECT_EQ(m_scanner.Count("reserve"), 0u);
    EXPECT_TRUE(Logged("RestoreCalibration"));
}

}  // namespace
}  // namespace scannertest

namespace scannertest {
namespace {

class RestoreTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        Page(0xC1, 126) = 0x08;
        const std::string serial = "WRAP00000001";
        // Copies the 12 characters of the serial number into consecutive page bytes, so the
        // scanner being backed up has a readable one.
        std::copy(serial.begin(), serial.end(), &Page(0xC0, 129));
        Page(0xC0, 151) = 16;  // parameter block 0: 16 bytes
        Page(0xC0, 183) = 8;   // parameter block 1: 8 bytes
        // Ready and not in safe mode, so the waits inside a restore end without a further reboot.
        AlwaysStatus(SafeMode(4, false));
        // Areas 2 (10 bytes) and 5 (3 bytes); the others are empty.
        m_scanner.readHook = qlntest::StoredCalibrationAreas([] { return uint8_t{1}; });
        // The slash at the end matters: file names are appended to m_folder directly.
        m_folder = m_root.sub("cal") + "/";
    }
    // Position of the first command with this name, or the size of the list if there is none.
    // Callers must therefore check that the result is below the size before they index with it.
    size_t IndexOf(const std::string& op) const
    {
        for (size_t i = 0; i < m_scanner.commands.size(); ++i)
            if (m_scanner.commands[i].op == op)
                return i;
        return m_scanner.commands.size();
    }
    std::string m_folder;
};

TEST_F(RestoreTest, RestoreReleasesRebootsWaitsAndReservesAgain)
{
    // The backup writes the files that the restore reads. The reservation after it gives the
    // restore something to release.
    ASSERT_EQ(m_s.BackupCalibration(m_folder.c_str()), 0);
    ASSERT_EQ(m_s.ReserveScanner(true), 0);
    // Drops the commands of the preparation, so the reservation above is not taken for the one
    // made after the reboot.
    m_scanner.commands.clear();
    EXPECT_EQ(m_s.RestoreCalibration(m_folder.c_str(), false), 0);
    const size_t release = IndexOf("release");
    const size_t reserve = IndexOf("reserve");
    ASSERT_LT(release, m_scanner.commands.size());
    ASSERT_LT(reserve, m_scanner.commands.size());
    EXPECT_LT(release, reserve);
    // The cold reboot and the wait lie between the release and the reservation.
    bool rebooted = false;
    bool waited = false;
    for (size_t i = release; i < reserve; ++i) {
        rebooted = rebooted || m_scanner.commands[i].op == "senddiag";
        // A read counts as the wait only once the reboot has been seen; one sent before it says
        // nothing about whether the scanner came back.
        waited = waited || (rebooted && m_scanner.commands[i].op == "read" && m_scanner.commands[i].a == 0x80);
    }
    EXPECT_TRUE(rebooted);
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_scanner.Count("reserve"), 1u);
    EXPECT_TRUE(CScanner::IsScannerReserved());
    EXPECT_TRUE(Logged("Not doing RemoveBackup"));
    EXPECT_TRUE(std::filesystem::exists(m_folder));
}

// The flag true deletes the backup after a successful restore, which one of its files shows. No
// reservation is made beforehand, and the restore still succeeds.
TEST_F(RestoreTest, RestoreWithRemovalRemovesTheBackup)
{
    ASSERT_EQ(m_s.BackupCalibration(m_folder.c_str()), 0);
    EXPECT_EQ(m_s.RestoreCalibration(m_folder.c_str(), true), 0);
    EXPECT_TRUE(Logged("Doing RemoveBackup"));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "flash_02.dat"));
}

}  // namespace
}  // namespace scannertest

namespace scannertest {
namespace {

struct LostCase {
    const char* what;
    int result;   // the status read's result
    int asc;      // the scanner's last ASC
    bool lost;
};

class LostConnection : public ScannerTest, public ::testing::WithParamInterface<LostCase> {};

// A network scanner whose connection is gone answers with a socket's error
// number as its ASC (or the library's own code): that is the library's lost
// connection, whichever call saw it, and a paper wait ends on it at once
// instead of asking a scanner that is gone until its bound; other failures
// of a status read are waited through as before.
TEST_P(LostConnection, IsTheLibrarysLostConnectionAndEndsThePaperWaitAtOnce)
{
    const LostCase& c = GetParam();
    m_scanner.lastRead[kStatusKey] = {c.result, {}};
    m_scanner.lastAsc = c.asc;
    // Takes only the result as an argument, so the ASC must be scripted beforehand; it decides the
    // cases with QLN_SCAN_CHECK_CONDITION.
    EXPECT_EQ(m_s.IsConnectionLost(c.result), c.lost);
    const uint64_t start = Now();
    const int waited = m_s.WaitForPaperSettled(90);
    // A lost connection is recognised on the first status read, with no pause before the return,
    // and is kept as the real error. Any other failure is waited through beyond the full 90 s and
    // still gives a result other than 0.
    if (c.lost) {
        EXPECT_EQ(waited, QLN_SCAN_CONNECTION_LOST);
        EXPECT_EQ(StatusReads(), 1u);
        EXPECT_EQ(Now() - start, 0u);
        EXPECT_EQ(m_s.GetRealError(), QLN_SCAN_CONNECTION_LOST);
    } else {
        EXPECT_NE(waited, 0);
        EXPECT_GT(Now() - start, 90000u);
    }
}

// 10054, 10053 and 10060 are the Windows socket errors for a reset, an aborted and a timed-out
// connection. 0x80072746 is the same reset as an HRESULT: its low 16 bits, 0x2746, are 10054. A
// refused connection, 10061, is not counted as lost, so a test for the whole range of socket
// errors would be wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostConnection,
    ::testing::Values(LostCase{"Reset", QLN_SCAN_CHECK_CONDITION, 10054, true},
                      LostCase{"Aborted", QLN_SCAN_CHECK_CONDITION, 10053, true},
                      LostCase{"TimedOut", QLN_SCAN_CHECK_CONDITION, 10060, true},
                      LostCase{"LibrarysOwnCode", QLN_SCAN_CONNECTION_LOST, 0, true},
                      LostCase{"SystemErrorForm", static_cast<int>(0x80072746u), 0, true},
                      LostCase{"RefusedIsNoLoss", QLN_SCAN_CHECK_CONDITION, 10061, false},
                      LostCase{"ScannerSenseIsNoLoss", QLN_SCAN_CHECK_CONDITION, 0x2400, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace scannertest
