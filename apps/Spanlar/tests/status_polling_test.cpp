// Status polling over the stand-in scanner library: the status record and
// what it sets, the pending one-touch key, the one-touch owner, both error
// list formats and their states, the status texts, and the reader thread
// (rescans, suspend and resume, key presses, the restarts, its end).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/clock.h"
#include "platform/run_program.h"
#include "spanlar/AppInfo.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/PowerState.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/ScannerReadThread.h"
#include "spanlar/TrayWindowPort.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace spanlar_test;

// Writes the most significant byte first, whatever the byte order of the host: 0x01020304 at 2
// fills bytes 2 to 5 with 01 02 03 04. Nothing grows the vector, so bytes at to at + 3 must exist
// already.
void PutBe32(std::vector<uint8_t>& d, std::size_t at, uint32_t v) {
    d[at] = static_cast<uint8_t>(v >> 24);
    d[at + 1] = static_cast<uint8_t>(v >> 16);
    d[at + 2] = static_cast<uint8_t>(v >> 8);
    d[at + 3] = static_cast<uint8_t>(v);
}
// The 16-bit form with the same precondition: 600 would be stored as 02 58.
void PutBe16(std::vector<uint8_t>& d, std::size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v >> 8);
    d[at + 1] = static_cast<uint8_t>(v);
}

// A newer error list: total length, then code, text length and text per entry.
std::vector<uint8_t> NewerList(const std::vector<std::pair<uint16_t, std::string>>& entries, int lieAbout = -1) {
    // Starts with the four bytes of the total, which can be filled in only after the last entry
    // has been added.
    std::vector<uint8_t> d(4, 0);
    for (const auto& [code, text] : entries) {
        const std::size_t at = d.size();
        d.resize(at + 4 + text.size());
        PutBe16(d, at, code);
        // A lieAbout of 0 or more replaces the stored text length of the last entry and of no
        // other. The entry is recognised by the address of its text, so an earlier entry with an
        // equal text keeps its true length. The bytes that follow are the real text either way.
        PutBe16(d, at + 2, static_cast<uint16_t>(lieAbout >= 0 && &text == &entries.back().second ? lieAbout
                                                                                                   : text.size()));
        std::memcpy(d.data() + at + 4, text.data(), text.size());
    }
    // The total leaves out its own four bytes: twelve entries of 4 + 46 bytes give a total of 600
    // in a vector of 604.
    PutBe32(d, 0, static_cast<uint32_t>(d.size() - 4));
    return d;
}

// A scanner whose status, owner record and error lists are byte fixtures.
class StatusScanner : public QuietFakeScanner {
public:
    StatusScanner() {
        // The reply is zeroed first, then 28 characters go to offset 8 and end at byte 36. The
        // terminating zero of the literal is not copied.
        standard.assign(255, 0);
        standard[4] = 31;
        std::memcpy(standard.data() + 8, "QLN     Status scanner  1.00", 28);
        // The same 82 bytes that Device() sets as the status size; a test that delivers fewer
        // makes a short reply.
        status.assign(82, 0);
    }
    int GetLastAsc(int) override { return asc.load(); }
    int Inquiry(int, void* buffer, int length) override {
        std::memcpy(buffer, standard.data(), std::min<std::size_t>(standard.size(), static_cast<std::size_t>(length)));
        return 0;
    }
    int InquiryPage(int, void* buffer, int length, int page) override {
        // Page 0 answers with a one in byte 3 and zeros elsewhere, other pages with zeros alone.
        // The buffer must have at least four bytes for page 0.
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        if (page == 0)
            static_cast<uint8_t*>(buffer)[3] = 1;
        return 0;
    }
    // Works in three steps: record the call, let the test's hook step in, then answer from the
    // fixture of the data type. 0x80 gives the status, 0x88 the owner and 0x92 the newer error
    // list; another type succeeds with no bytes.
    int Read(int h, void* buffer, int length, int dataType, int, int* received) override {
        std::vector<uint8_t> answer;
        int result = 0;
        {
            // Recorded before the hook runs, so a read that the hook blocks, fails or ends with an
            // exception is counted too. The lock is released again before the hook, which may wait
            // for a long time while the test goes on calling ReadsOf.
            std::lock_guard lock(m);
            reads[dataType]++;
            lengths[dataType].push_back(length);
            handles.push_back(h);
        }
        if (onRead) {
            // The hook returns 0x7FFFFFFF for "go on with the fixture". Another value becomes the
            // result at once, and then neither the buffer nor the received count is written.
            if (int r = onRead(h, dataType); r != 0x7FFFFFFF)
                return r;
        }
        {
            std::lock_guard lock(m);
            if (dataType == 0x80) {
                answer = status;
                // Shortens the copy and not the fixture: with 81 the caller gets the first 81 of
                // 82 bytes, and a later -1 gives the full record again.
                if (statusDelivered >= 0)
                    answer.resize(static_cast<std::size_t>(statusDelivered));
                result = statusResult;
                if (keysDeliveredClear)
                    status[29] = 0;
            } else if (dataType == 0x88) {
                answer = owner;
                result = ownerResult;
            } else if (dataType == 0x92) {
                // An empty queue means success with the current list. Otherwise each read takes
                // one result from the front, so {2, 0} gives one refusal and then the list.
                if (listResults.empty()) {
                    answer = list;
                } else {
                    result = listResults.front();
                    listResults.erase(listResults.begin());
                    // Only a result of 2 takes a sense from its queue. It is stored before the
                    // read returns, so that GetLastAsc answers with it when the caller asks why
                    // the read was refused.
                    if (result == 2 && !senses.empty()) {
                        asc.store(senses.front());
                        senses.erase(senses.begin());
                    }
                    // A nonzero result leaves the answer empty, and the caller is told that 0
                    // bytes were received.
                    if (result == 0)
                        answer = list;
                }
            }
        }
        // Cuts the answer to the caller's buffer as a device would: a list of 604 bytes read with
        // 255 delivers 255, and the caller has to find out from the total that there is more.
        const std::size_t n = std::min<std::size_t>(answer.size(), static_cast<std::size_t>(length));
        if (n > 0)
            std::memcpy(buffer, answer.data(), n);
        *received = static_cast<int>(n);
        return result;
    }
    int ReceiveDiagnostic(int, void* buffer, int length) override {
        std::lock_guard lock(m);
        diagnosticLengths.push_back(length);
        // Call number one since diagnosticLengths was last cleared answers with older, later calls
        // with older2 if that has bytes. In this way the header read and the full read can
        // disagree.
        const std::vector<uint8_t>& answer = diagnosticLengths.size() == 1 || older2.empty() ? older : older2;
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        if (!answer.empty())
            std::memcpy(buffer, answer.data(), std::min<std::size_t>(answer.size(), static_cast<std::size_t>(length)));
        return 0;
    }
    int GetNextScanner(int* id, int* isOpen, int first) override {
        // A nonzero first restarts the enumeration. With scanners at 3 the calls give the ids 100,
        // 101 and 102, and the fourth gives -117 as the end of the list.
        if (first)
            at = 0;
        if (at >= scanners.load())
            return -117;
        *id = 100 + at;
        *isOpen = 0;
        ++at;
        return 0;
    }
    unsigned int GetHardwareType(int) override { return 4; }

    int ReadsOf(int type) {
        std::lock_guard lock(m);
        return reads[type];
    }

    // Guards the fixtures and call records that Read and ReceiveDiagnostic use. Tests with a
    // running reader thread must hold it to change the list or look at the records; tests that
    // call the device from their own thread can do without.
    std::mutex m;
    std::vector<uint8_t> standard, status, owner = std::vector<uint8_t>(64, 0), list, older, older2;
    // Negative delivers the whole status record.
    int statusDelivered = -1;
    int statusResult = 0;
    bool keysDeliveredClear = false;
    int ownerResult = 0;
    // Two separate queues: listResults loses an entry at each 0x92 read, senses only when that
    // entry was 2.
    std::vector<int> listResults, senses;
    std::atomic<int> asc{0};
    // Both maps are keyed by data type; lengths holds the requested sizes in call order, which
    // shows whether a list was read once or twice.
    std::map<int, int> reads;
    std::map<int, std::vector<int>> lengths;
    std::vector<int> handles, diagnosticLengths;
    // Receives the handle and the data type on the thread that reads. It is a plain function
    // object without a lock, so a test has to set it before it creates the reader thread.
    std::function<int(int, int)> onRead;
    std::atomic<int> scanners{1};
    int at = 0;
};

// Gives each test its own installed root and its own fake scanner behind the library calls. root
// is declared first, so the registry values exist before the scanner is built.
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InstallFakeScanner(&scanner)); }
    // Takes the fake out while the member still exists; the library calls must not reach it after
    // the fixture is destroyed.
    void TearDown() override { InstallFakeScanner(nullptr); }
    // An opened device of the generation, network, with the test's keys.
    std::unique_ptr<CScannerDevice> Device(int generation) {
        // 100 is the id that the fake's enumeration gives to its first scanner.
        auto d = std::make_unique<CScannerDevice>(100);
        EXPECT_EQ(d->Open(), 0);
        d->SetNumericProperty(naGeneration, generation);
        d->SetNumericProperty(naConnectionType, kConnectionNetwork);
        d->SetNumericProperty(naScannerStatusSize, 82);
        // Four different values, so that the key a test gets back names the flag it came from:
        // 0x01 gives 11, 0x02 gives 22 and 0x08 gives 55.
        d->SetNumericProperty(naApplicationKey1, 11);
        d->SetNumericProperty(naApplicationKey2, 22);
        d->SetNumericProperty(naApplicationKey3, 44);
        d->SetNumericProperty(naApplicationKey4, 55);
        return d;
    }
    InstalledRoot root;
    StatusScanner scanner;
};

TEST_F(StatusTest, TheRecordTurnsTheBigEndianFieldsAndSetsTheTimerAndConnections) {
    auto d = Device(7);
    scanner.status[0] = 4;
    scanner.status[1] = 48;
    PutBe32(scanner.status, 2, 0x01020304);
    // The top bit of each byte is set here, so a byte widened with its sign would spoil the value.
    PutBe32(scanner.status, 21, 0xA0B0C0D0);
    // With format 0x46 on a network connection the count at byte 68 is used; both conditions are
    // needed for the 3 expected below.
    scanner.status[28] = 0x46;
    PutBe32(scanner.status, 56, 600);
    PutBe16(scanner.status, 68, 3);
    // The last two bytes of the record are no turned field and must arrive in their places, which
    // also shows that the record was copied to its end.
    scanner.status[80] = 0x12;
    scanner.status[81] = 0x34;
    EXPECT_EQ(d->UpdateStatus(false), 0);
    ScannerStatusRecord r;
    EXPECT_EQ(d->GetStatus(&r), 0);
    EXPECT_EQ(r.ScannerMode(), 4);
    EXPECT_EQ(r.OriginalState(), 48);
    EXPECT_EQ(r.Field32(2), 0x01020304u);
    EXPECT_EQ(r.Field32(21), 0xA0B0C0D0u);
    EXPECT_EQ(r.OutOfBoxTimer(), 600u);
    EXPECT_EQ(r.FreeConnections(), 3);
    EXPECT_EQ(r.bytes[80], 0x12);
    EXPECT_EQ(r.bytes[81], 0x34);
    EXPECT_EQ(d->GetNumericProperty(naOutOffBoxTimeoutTimer), 600);
    EXPECT_EQ(d->GetNumericProperty(naFreeScannerConnections), 3);
    // RawStatus keeps the bytes as the scanner sent them: byte 2 is still the most significant
    // one, while the record gives the turned number.
    EXPECT_EQ(d->RawStatus()[2], 0x01);
    EXPECT_EQ(ScannerModeText(r), "Ready");
    EXPECT_EQ(OriginalStateText(r), "Ready. Original has been loaded");
}

TEST_F(StatusTest, TheStatusTextsOfEveryModeAndState) {
    // No device is needed: the texts come from byte 0 for the mode and byte 1 for the state.
    // Numbers without a text, such as mode 12 or state 21, give "Undefined" and not an empty
    // string.
    const std::pair<int, const char*> modes[] = {{1, "Programming Mode"}, {9, "Adjusting"}, {10, "Sleep mode"},
                                                 {11, "Firmware Update"}, {0, "Undefined"}, {12, "Undefined"}};
    for (auto [mode, text] : modes) {
        ScannerStatusRecord r;
        r.bytes[0] = static_cast<uint8_t>(mode);
        EXPECT_EQ(GetScannerModeText(r), text) << mode;
    }
    const std::pair<int, const char*> states[] = {{0, "No original in scanner"},
                                                  {20, "Not ready. Scanner lid is open"},
                                                  {37, "Busy. Basic calibrating"},
                                                  {255, "Aperture Card detected"},
                                                  {21, "Undefined"}};
    for (auto [state, text] : states) {
        ScannerStatusRecord r;
        r.bytes[1] = static_cast<uint8_t>(state);
        EXPECT_EQ(GetOriginalStateText(r), text) << state;
    }
}

TEST_F(StatusTest, ASleepingScannerKeepsThePreviousRecordButItsMode) {
    auto d = Device(7);
    scanner.status[1] = 48;
    PutBe32(scanner.status, 56, 77);
    ASSERT_EQ(d->UpdateStatus(true), 0);
    // The sleeping reply has zeros where the timer was and another original state. Taking it over
    // whole would lose the 48 and the 77 of the last reply from the awake scanner, so only the
    // mode byte reaches the record.
    scanner.status.assign(82, 0);
    scanner.status[0] = 10;
    scanner.status[1] = 16;
    EXPECT_EQ(d->UpdateStatus(true), 0);
    ScannerStatusRecord r;
    d->GetStatus(&r);
    EXPECT_EQ(r.ScannerMode(), 10);
    EXPECT_EQ(r.OriginalState(), 48);
    EXPECT_EQ(r.OutOfBoxTimer(), 77u);
    // The raw bytes are the exception: they follow the latest reply, state 16 included.
    EXPECT_EQ(d->RawStatus()[1], 16);
}

TEST_F(StatusTest, ASleepingScannerWithAnEnergySaverTimerIsReadOnceAMinute) {
    plat::ScopedManualClock clock;
    auto d = Device(7);
    // The once-a-minute rule needs three things together: this timer set, mode 10 in the last
    // status and a call that is not forced. The steps below take them away one by one.
    d->SetNumericProperty(naEnergiSaverTimer, 1);
    scanner.status[0] = 4;
    ASSERT_EQ(d->UpdateStatus(true), 0);
    scanner.status[0] = 10;
    ASSERT_EQ(d->UpdateStatus(true), 0);
    const int before = scanner.ReadsOf(0x80);
    // One millisecond short of a minute the call still reports success, but answers without a
    // library read. Two more milliseconds make 60001 and the next call reads.
    clock.clock().Advance(59999);
    EXPECT_EQ(d->UpdateStatus(false), 0);
    EXPECT_EQ(scanner.ReadsOf(0x80), before);
    clock.clock().Advance(2);
    EXPECT_EQ(d->UpdateStatus(false), 0);
    EXPECT_EQ(scanner.ReadsOf(0x80), before + 1);
    // Forced reads and scanners without the timer are read every time.
    EXPECT_EQ(d->UpdateStatus(true), 0);
    EXPECT_EQ(scanner.ReadsOf(0x80), before + 2);
    d->SetNumericProperty(naEnergiSaverTimer, 0);
    EXPECT_EQ(d->UpdateStatus(false), 0);
    EXPECT_EQ(scanner.ReadsOf(0x80), before + 3);
}

TEST_F(StatusTest, AnOlderGenerationGivesEFailWithoutALibraryCall) {
    auto d = Device(4);
    const int before = scanner.ReadsOf(0x80);
    // The result is a signed int, so it is cast before the comparison with 0x80004005, the value
    // of E_FAIL.
    EXPECT_EQ(static_cast<uint32_t>(d->UpdateStatus(true)), 0x80004005u);
    EXPECT_EQ(scanner.ReadsOf(0x80), before);
    // A null record asks for the last result alone; the refusal stays readable there after the
    // call that caused it.
    EXPECT_EQ(static_cast<uint32_t>(d->GetStatus(nullptr)), 0x80004005u);
}

TEST_F(StatusTest, ShortOrFailedRepliesSetNoConnectionsAndKeepTheRecord) {
    // No bytes, one byte, one byte too few, and a full record with a failing result. The first
    // three return 0 because the library call itself succeeded, so the result alone does not tell
    // that a record is usable.
    const struct {
        int delivered;
        int result;
    } cases[] = {{0, 0}, {1, 0}, {81, 0}, {82, -115}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delivered);
        auto d = Device(7);
        // Each case begins with a good read that leaves state 49 and 2 connections. Only then can
        // the bad read show that the record stays while the connections go back to 255, the value
        // for unknown.
        scanner.statusDelivered = -1;
        scanner.statusResult = 0;
        scanner.status.assign(82, 0);
        scanner.status[1] = 49;
        scanner.status[28] = 0x46;
        PutBe16(scanner.status, 68, 2);
        ASSERT_EQ(d->UpdateStatus(true), 0);
        ASSERT_EQ(d->GetNumericProperty(naFreeScannerConnections), 2);
        scanner.status[1] = 16;
        scanner.statusDelivered = c.delivered;
        scanner.statusResult = c.result;
        EXPECT_EQ(d->UpdateStatus(true), c.result);
        EXPECT_EQ(d->GetNumericProperty(naFreeScannerConnections), 255);
        ScannerStatusRecord r;
        d->GetStatus(&r);
        EXPECT_EQ(r.OriginalState(), 49);
    }
    scanner.statusDelivered = -1;
    scanner.statusResult = 0;
}

TEST_F(StatusTest, FreeConnectionsComeFromStatusFormat46OfNetworkScanners) {
    // Each row but the middle one breaks one of the two conditions. The count 5 is in the bytes in
    // all three, so 255 shows that it was ignored.
    const struct {
        int format;
        int connection;
        int expected;
    } cases[] = {{0x45, kConnectionNetwork, 255}, {0x46, kConnectionNetwork, 5}, {0x46, kConnectionUsb, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto d = Device(7);
        d->SetNumericProperty(naConnectionType, c.connection);
        scanner.status[28] = static_cast<uint8_t>(c.format);
        PutBe16(scanner.status, 68, 5);
        EXPECT_EQ(d->UpdateStatus(true), 0);
        EXPECT_EQ(d->GetNumericProperty(naFreeScannerConnections), c.expected);
    }
}

TEST_F(StatusTest, TheKeyFlagsGiveThePendingKey) {
    // With several flags the lowest wins: 0x06 has the second and third set and gives 22. The
    // values 33 and 35 are exchanged at generation 7. The keyboards 'h' and 'N' suppress the key
    // where 'A' does not, generation 5 reports none, and 0x10 belongs to no key.
    const struct {
        uint8_t flags;
        int key1;
        int keyboard;
        int generation;
        int expected;
    } cases[] = {
        {0x06, 11, 0, 7, 22},  {0x01, 33, 0, 7, 35},   {0x01, 35, 0, 7, 33}, {0x01, 11, 'h', 7, 0},
        {0x01, 11, 'N', 7, 0}, {0x01, 11, 'A', 7, 11}, {0x08, 11, 0, 7, 55}, {0x01, 11, 0, 5, 0},
        {0x10, 11, 0, 7, 0},   {0x01, 255, 0, 7, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << " " << c.key1 << " " << c.keyboard);
        // A new device for each row, since a key left pending would block the one of the next row.
        auto d = Device(c.generation);
        d->SetNumericProperty(naApplicationKey1, c.key1);
        d->SetNumericProperty(naKeyboardSwitch, c.keyboard);
        scanner.status[29] = c.flags;
        d->UpdateStatus(true);
        EXPECT_EQ(d->TakePendingKey(), c.expected);
        // Taking the key clears it, so one press is handled once.
        EXPECT_EQ(d->TakePendingKey(), 0);
        EXPECT_EQ(d->HasShortSleepKeyboard(), c.keyboard == 'h' || c.keyboard == 'N');
    }
}

TEST_F(StatusTest, APendingKeyBlocksTheNextUntilTaken) {
    auto d = Device(7);
    scanner.status[29] = 0x01;
    d->UpdateStatus(true);
    // The second press is dropped and not queued: 11 stays pending. Its flag has to be read again
    // after the take before 22 can appear.
    scanner.status[29] = 0x02;
    d->UpdateStatus(true);
    EXPECT_EQ(d->PendingKey(), 11);
    EXPECT_EQ(d->TakePendingKey(), 11);
    d->UpdateStatus(true);
    EXPECT_EQ(d->TakePendingKey(), 22);
}

TEST_F(StatusTest, TheOneTouchOwnerIsReadWhenTheScannerSupportsIt) {
    auto d = Device(7);
    // 0x10 and 0x18 differ in bit 0x08 alone, and it is this bit that allows the owner read.
    // Without it no 0x88 call may reach the library.
    d->SetNumericProperty(naDataTransferSupport, 0x10);
    d->UpdateStatus(true);
    EXPECT_EQ(scanner.ReadsOf(0x88), 0);
    d->SetNumericProperty(naDataTransferSupport, 0x18);
    // The name starts at byte 1 and is filled up with blanks, which the property must not contain.
    std::memcpy(scanner.owner.data() + 1, "PC-OFFICE    ", 13);
    // The address is split over two numbers with its first byte lowest: 00 11 22 33 becomes
    // 0x33221100, and 44 55 becomes 0x5544.
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(scanner.owner.data() + 24, mac, 6);
    // Bytes 30 to 61 are blank and the time stands from 33 to 48, so blanks on both sides have to
    // be trimmed.
    std::memset(scanner.owner.data() + 30, ' ', 32);
    std::memcpy(scanner.owner.data() + 33, "2026-12-31 13:00", 16);
    d->UpdateStatus(true);
    EXPECT_EQ(scanner.ReadsOf(0x88), 1);
    EXPECT_EQ(d->GetTextProperty(saVedEruruOwner), "PC-OFFICE");
    EXPECT_EQ(static_cast<uint32_t>(d->GetNumericProperty(naVedEruruMac1)), 0x33221100u);
    EXPECT_EQ(d->GetNumericProperty(naVedEruruMac2), 0x5544);
    EXPECT_EQ(d->GetTextProperty(saVedEruruSince), "2026-12-31 13:00");
    // A failed owner read must not leave the former owner on show: the texts become "?" and both
    // numbers 0.
    scanner.ownerResult = -115;
    d->UpdateStatus(true);
    EXPECT_EQ(d->GetTextProperty(saVedEruruOwner), "?");
    EXPECT_EQ(d->GetTextProperty(saVedEruruSince), "?");
    EXPECT_EQ(d->GetNumericProperty(naVedEruruMac1), 0);
    EXPECT_EQ(d->GetNumericProperty(naVedEruruMac2), 0);
}

// A diagnostics code no table knows: the entry's own text and the code plus 0x84640000.
constexpr uint16_t kUnknownCode = 0xFEDC;

TEST_F(StatusTest, ANewerListOfThreeEntries) {
    // The codes expected below hold only while the table has no translation for this code. A
    // result of 0 means that, and the entry then gets 0x84640000 + 0xFEDC = 0x8464FEDC.
    ASSERT_EQ(ScanFwd_DiagnosticsErrorCode2QlnResult(kUnknownCode), 0u);
    auto d = Device(7);
    std::vector<std::pair<uint16_t, std::string>> entries = {
        {kUnknownCode, "Lamp failure"}, {kUnknownCode, ""}, {static_cast<uint16_t>(kUnknownCode + 1), "Cut"}};
    scanner.list = NewerList(entries, 200);  // the last text length runs past the data
    EXPECT_EQ(d->ReadErrorList(), 0);
    SpanlarErrList list;
    EXPECT_EQ(d->GetErrorList(&list), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->Text(), "Lamp failure");
    EXPECT_EQ(list[0]->Code(), 0x84640000u + kUnknownCode);
    // An entry without text still appears in the list, with a general text.
    EXPECT_EQ(list[1]->Text(), "Unknown error");
    EXPECT_EQ(list[2]->Code(), 0x84640000u + kUnknownCode + 1);
    // The stored length 200 goes past the three bytes present, so the text is given up, but the
    // entry and its code stay.
    EXPECT_EQ(list[2]->Text(), "Unknown error");
    // The list has 4 + 16 + 4 + 7 = 31 bytes, so the first read of 255 holds it all and no second
    // one follows.
    EXPECT_EQ(scanner.lengths[0x92], std::vector<int>{255});
}

TEST_F(StatusTest, ALongListIsReadAgainWithItsLength) {
    auto d = Device(7);
    std::vector<std::pair<uint16_t, std::string>> entries;
    for (int i = 0; i < 12; ++i)
        entries.emplace_back(kUnknownCode, std::string(46, static_cast<char>('a' + i)));
    scanner.list = NewerList(entries);
    // 4 + 12 * 50 bytes: more than the 255 of the first read, which therefore ends within an
    // entry.
    ASSERT_EQ(scanner.list.size(), 604u);
    EXPECT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ((scanner.lengths[0x92]), (std::vector<int>{255, 604}));
    SpanlarErrList list;
    d->GetErrorList(&list);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[11]->Text(), std::string(46, 'l'));
    // A total of 0xFFFFFFFF reads 1024 bytes and walks only what came.
    PutBe32(scanner.list, 0, 0xFFFFFFFFu);
    EXPECT_EQ(d->ReadErrorList(), 0);
    // The size from the total is limited to 1024. The fake delivers 604 bytes, and the walk must
    // stop there and not at the claimed total, which still gives twelve entries.
    EXPECT_EQ(scanner.lengths[0x92].back(), 1024);
    list.clear();
    d->GetErrorList(&list);
    EXPECT_EQ(list.size(), 12u);
}

TEST_F(StatusTest, TheUnavailableListRunsToAvailableAgain) {
    auto d = Device(7);
    scanner.list = NewerList({{kUnknownCode, "One"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    scanner.listResults = {2, 0};
    // With this sense a result of 2 means that the list cannot be read for now. The good read
    // after it gives kAvailableAgain and not kNormal, so that someone can still notice the change.
    scanner.senses = {0xA015};
    EXPECT_EQ(d->ReadErrorList(), 2);
    EXPECT_EQ(d->GetErrorListState(), ErrorListState::kUnavailable);
    EXPECT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ(d->GetErrorListState(), ErrorListState::kAvailableAgain);
    // Another sense is read like success.
    scanner.listResults = {2};
    scanner.senses = {0x3A00};
    // kAvailableAgain remains from the step before, so the state is set back by hand to see that
    // the other sense leaves it alone.
    d->SetErrorListState(ErrorListState::kNormal);
    EXPECT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ(d->GetErrorListState(), ErrorListState::kNormal);
}

TEST_F(StatusTest, AFailedReadWithASenseWordBecomesOneEntry) {
    auto d = Device(7);
    scanner.list = NewerList({{kUnknownCode, "One"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    scanner.listResults = {-115};
    scanner.asc = 0;
    EXPECT_EQ(d->ReadErrorList(), -115);
    SpanlarErrList list;
    // GetErrorList hands on the result of the last read, and after a failure without a sense it
    // gives no entries, although a list had been read before.
    EXPECT_EQ(d->GetErrorList(&list), -115);
    EXPECT_TRUE(list.empty());
    scanner.listResults = {-115};
    scanner.asc = 0x0401;
    EXPECT_EQ(d->ReadErrorList(), -115);
    // With the queue empty the next read succeeds and delivers the one-entry list of the fixture
    // again.
    scanner.listResults = {};
    ASSERT_EQ(d->ReadErrorList(), 0);
    list.clear();
    d->GetErrorList(&list);
    EXPECT_EQ(list.size(), 1u);
}

// The reader compares a list with its last parse and builds only a changed
// one: every change must still reach the windows.
TEST_F(StatusTest, AnUnchangedListStaysAndEveryChangeIsBuilt) {
    auto d = Device(7);
    auto texts = [&] {
        SpanlarErrList list;
        EXPECT_EQ(d->GetErrorList(&list), 0);
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e->Text() + "/" + std::to_string(e->Code() - 0x84640000u));
        return out;
    };
    const std::string one = "One/" + std::to_string(kUnknownCode);
    scanner.list = NewerList({{kUnknownCode, "One"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    // The second read brings the same bytes; the entries must neither vanish nor double.
    ASSERT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{one});
    scanner.list = NewerList({{kUnknownCode, "Two"}, {kUnknownCode, "Three"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Two/" + std::to_string(kUnknownCode),
                                                 "Three/" + std::to_string(kUnknownCode)}));
    scanner.list = NewerList({{static_cast<uint16_t>(kUnknownCode + 1), "Two"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"Two/" + std::to_string(kUnknownCode + 1)}) << "a code alone changed";
    // A list with a total of 0 is a valid reply and has to clear the entries, not count as
    // unchanged.
    scanner.list = NewerList({});
    ASSERT_EQ(d->ReadErrorList(), 0);
    EXPECT_TRUE(texts().empty());
    scanner.list = NewerList({{kUnknownCode, "One"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    // A list put in place by someone else is replaced by the next read, even an unchanged one.
    d->SetErrorList({}, 0);
    // These bytes equal the last parsed ones. Comparing bytes alone would skip the build and leave
    // the empty list that was put in place.
    ASSERT_EQ(d->ReadErrorList(), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{one});
}

std::vector<uint8_t> OlderList(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    // A header of four bytes with the length of the records in bytes 2 and 3, then records of 64
    // bytes: two for the code and 62 for the text. Shorter texts end in zeros, longer ones are
    // cut, and a text of exactly 62 has no terminating zero.
    std::vector<uint8_t> d(4 + 64 * entries.size(), 0);
    PutBe16(d, 2, static_cast<uint16_t>(64 * entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PutBe16(d, 4 + 64 * i, entries[i].first);
        std::memcpy(d.data() + 4 + 64 * i + 2, entries[i].second.data(), std::min<std::size_t>(62, entries[i].second.size()));
    }
    return d;
}

TEST_F(StatusTest, AnOlderList) {
    auto d = Device(6);
    scanner.older = OlderList({{kUnknownCode, "Motor stalled"}, {kUnknownCode, std::string(62, 'x')}});
    EXPECT_EQ(d->ReadErrorList(), 0);
    // The header is read alone first; its 128 for two records then leads to a second read of 4 +
    // 128 = 132 bytes.
    EXPECT_EQ((scanner.diagnosticLengths), (std::vector<int>{4, 132}));
    SpanlarErrList list;
    d->GetErrorList(&list);
    ASSERT_EQ(list.size(), 2u);
    // Without a library text the entry's own text, all 62 bytes and no more.
    const std::string expected0 = [] {
        char buffer[257] = {};
        // A text from the library goes before the entry's own. The expectation follows what the
        // library answers here, so the test holds with and without such a text.
        return ScanFwd_GetDiagnosticsErrorMessage(kUnknownCode, buffer, 256) == 0 && buffer[0] ? std::string(buffer)
                                                                                                 : std::string();
    }();
    EXPECT_EQ(list[0]->Text(), expected0.empty() ? "Motor stalled" : expected0);
    if (expected0.empty())
        EXPECT_EQ(list[1]->Text(), std::string(62, 'x'));
}

TEST_F(StatusTest, AnOlderListWithABadHeaderKeepsTheOldList) {
    auto d = Device(6);
    scanner.older = OlderList({{kUnknownCode, "Kept"}});
    ASSERT_EQ(d->ReadErrorList(), 0);
    const struct {
        std::vector<uint8_t> first, second;
    } cases[] = {
        {{0, 0, 0, 100}, {}},                                              // not a multiple of 64
        {OlderList({{kUnknownCode, "A"}}), {0, 0, 0, 128}},                // the second header differs
    };
    for (const auto& c : cases) {
        // The fake chooses its answer by the number of recorded calls. Without the clear, the
        // header read of this case would already get older2.
        scanner.diagnosticLengths.clear();
        scanner.older = c.first;
        scanner.older2 = c.second;
        EXPECT_EQ(d->ReadErrorList(), -1);
        SpanlarErrList list;
        EXPECT_EQ(d->GetErrorList(&list), -1);
        EXPECT_TRUE(list.empty());
    }
    scanner.older = {0, 0, 0, 0};
    // The call records are not cleared here, so older2 has to be empty for the fake to answer with
    // older. A length of 0 is a good header, and it also ends the error state of the cases above.
    scanner.older2.clear();
    EXPECT_EQ(d->ReadErrorList(), 0);
    SpanlarErrList list;
    EXPECT_EQ(d->GetErrorList(&list), 0);
    EXPECT_TRUE(list.empty());
}

// ---- the reader thread ----

class RecordingTray : public ITrayWindow {
public:
    void RunCommand(int) override {}
    void ShowFromNotificationArea() override {}
    void SetStartIconic(bool) override {}
    void Destroy() override {}
    void OnScannerButton(int scanner, int key) override {
        // Held while the reader is asked below. A test that called into the reader with this lock
        // held could deadlock with the reader thread.
        std::lock_guard lock(m);
        buttons.emplace_back(scanner, key);
        buttonThread = std::this_thread::get_id();
        // Asked during the handler, because the pause is over soon after it returns. Tests that
        // don't set reader skip this.
        if (reader)
            pausedDuringButton = reader->IsPaused();
    }
    void OnErrorListAvailableAgain() override { refreshes.fetch_add(1); }
    std::mutex m;
    std::vector<std::pair<int, int>> buttons;
    std::thread::id buttonThread;
    // Not owned; set it before the first Notify, since the handler reads it on the other thread.
    CScannerReadThread* reader = nullptr;
    bool pausedDuringButton = false;
    std::atomic<int> refreshes{0};
};

// Starts no process: it keeps the arguments and returns a fixed result, so a restart of the
// program can be checked from within the test.
class RecordingRunner : public plat::IProgramRunner {
public:
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override {
        std::lock_guard lock(m);
        started.push_back(argv);
        return plat::RunResult{true, 0, 4242};
    }
    std::mutex m;
    std::vector<std::vector<std::string>> started;
};

// Real-time patience for what the reader thread does on its own.
bool Eventually(const std::function<bool()>& condition, int ms = 20000) {
    // Uses the real steady clock, so the wait also ends in tests where the program's own clock is
    // set by hand and stands still.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last look after the deadline, for a condition that came true during the final sleep.
    return condition();
}

class ReaderTest : public StatusTest {
protected:
    void SetUp() override {
        StatusTest::SetUp();
        // The power state belongs to the process and not to the fixture. It is reset before and
        // after each test, so that a suspend from one cannot stop the rescans of the next.
        power::SetSystemSuspended(false);
        power::SetResumeCountdown(0);
        // Lines can come from the reader thread, hence the lock. The sink holds a pointer to this
        // fixture, so TearDown must remove it.
        SetCoreLogSink([this](const std::string& line) {
            std::lock_guard lock(logLock);
            log.push_back(line);
        });
        // The path that the restart after a thread fault is expected to start.
        apps[CQlnAppInfo::kScanningApp].path = "/opt/spanlar/spanlar";
        apps[CQlnAppInfo::kScanningApp].found = true;
    }
    void TearDown() override {
        SetCoreLogSink(nullptr);
        power::SetSystemSuspended(false);
        power::SetResumeCountdown(0);
        StatusTest::TearDown();
    }
    CScannerList* ListOf(CScannerReadThread& reader) {
        CScannerList* list = nullptr;
        // While there is no list, a call with false asks for a rescan and returns null, so
        // repeating it is enough to get one. Null after the 20 seconds means that no list came,
        // and callers must check for it.
        Eventually([&] { return (list = reader.GetScannerList(false)) != nullptr; });
        return list;
    }
    std::mutex logLock;
    std::vector<std::string> log;
    // The reader keeps pointers to tray, apps and runner. It is a local of the test body, so it is
    // gone before these members are.
    RecordingTray tray;
    RecordingRunner runner;
    CQlnAppInfo apps;
};

TEST_F(ReaderTest, ARescanBuildsTheListAndPollsEveryDevice) {
    // Declared before the reader, so the manual clock is still in place when the reader thread
    // ends.
    plat::ScopedManualClock clock;
    scanner.scanners = 3;
    CScannerReadThread reader(&tray, &apps, &runner);
    EXPECT_EQ(reader.GetScannerList(false), nullptr);
    CScannerList* list = ListOf(reader);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_TRUE(Eventually([&] { return reader.PollPasses() >= 2; }));
    std::lock_guard lock(scanner.m);
    // Three devices in two passes need at least one diagnostics read each, which makes six.
    EXPECT_GE(scanner.diagnosticLengths.size(), 6u);
}

TEST_F(ReaderTest, ARescanDuringASuspendReturnsNullAndStartsNothing) {
    power::OnSystemSuspend();
    CScannerReadThread reader(&tray, &apps, &runner);
    EXPECT_EQ(reader.GetScannerList(true), nullptr);
    // Real time for a rescan to show itself if one had been started after all.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reader.IsRebuilding());
    EXPECT_EQ(scanner.ReadsOf(0x80), 0);
    // The suspend itself sets the countdown to its full value, and the refused call has not used
    // any of it.
    EXPECT_EQ(power::ResumeCountdown(), power::kResumeTurns);
}

TEST_F(ReaderTest, ARescanThatFindsNoScannersLeavesNoListAndTheNextCallRescans) {
    scanner.scanners = 0;
    CScannerReadThread reader(&tray, &apps, &runner);
    EXPECT_EQ(reader.GetScannerList(false), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Eventually([&] { return !reader.IsRebuilding(); }));
    scanner.scanners = 1;
    CScannerList* list = ListOf(reader);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 1);
}

TEST_F(ReaderTest, TheResumeCountdownDropsAPendingRescan) {
    plat::ScopedManualClock clock;
    CScannerReadThread reader(&tray, &apps, &runner);
    power::SetResumeCountdown(power::kResumeTurns);
    // list-ready is signalled by the drop: the call returns.
    EXPECT_EQ(reader.GetScannerList(true), nullptr);
    // The reader thread counts the turns down by itself; no further call from the window is
    // needed.
    EXPECT_TRUE(Eventually([] { return power::ResumeCountdown() == 0; }));
    EXPECT_EQ(scanner.ReadsOf(0x80), 0);
    // The dropped rescan is not made up for later. This call finds no list and asks for a new one,
    // which then arrives.
    EXPECT_EQ(reader.GetScannerList(false), nullptr);
    EXPECT_NE(ListOf(reader), nullptr);
}

TEST_F(ReaderTest, NotifyCallsTheKeyHandlerOnTheReaderThreadWithPollingPaused) {
    CScannerReadThread reader(&tray, &apps, &runner);
    tray.reader = &reader;
    reader.Notify(101, 34);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(tray.m);
        return !tray.buttons.empty();
    }));
    {
        // The window's own lock is never held across a call into the reader
        // (the reader calls the window's key handler under its lock).
        std::lock_guard lock(tray.m);
        // The scanner and key arrive unchanged, although no list was built and no scanner 101 is
        // known.
        EXPECT_EQ(tray.buttons[0], std::make_pair(101, 34));
        EXPECT_NE(tray.buttonThread, std::this_thread::get_id());
        EXPECT_TRUE(tray.pausedDuringButton);
    }
    EXPECT_TRUE(Eventually([&] { return !reader.IsPaused(); }));
}

TEST_F(ReaderTest, TheListAvailableAgainIsToldOnceAfterAForcedStatus) {
    plat::ScopedManualClock clock;
    CScannerReadThread reader(&tray, &apps, &runner);
    CScannerList* list = ListOf(reader);
    ASSERT_NE(list, nullptr);
    // Generation 7 moves the device to the newer list and the status read, which the fixture below
    // answers.
    list->Item(0)->SetNumericProperty(naGeneration, 7);
    {
        std::lock_guard lock(scanner.m);
        scanner.list = NewerList({{kUnknownCode, "One"}});
        // Three refusals, after which the empty queue delivers the list. All of it is set under
        // one lock, so the reader cannot see results without their senses.
        scanner.listResults = {2, 2, 2};
        scanner.senses = {0xA015, 0xA015, 0xA015};
    }
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(scanner.m);
        return scanner.listResults.empty();
    }));
    const int statusBefore = scanner.ReadsOf(0x80);
    ASSERT_TRUE(Eventually([&] { return tray.refreshes.load() == 1; }));
    // Three more passes after the message give a repeated one the chance to appear; the count must
    // stay at 1.
    const uint64_t passes = reader.PollPasses();
    EXPECT_TRUE(Eventually([&] { return reader.PollPasses() >= passes + 3; }));
    EXPECT_EQ(tray.refreshes.load(), 1);
    EXPECT_GE(scanner.ReadsOf(0x80), statusBefore + 2);
}

TEST_F(ReaderTest, AnExceptionInThePollRestartsTheProgramAndTheNextCommandTheThread) {
    std::atomic<bool> throwing{false};
    // Throws on the reader thread from within the status read. The fake holds no lock at that
    // point, so the mutex stays usable for the test.
    scanner.onRead = [&](int, int type) {
        if (type == 0x80 && throwing.load())
            throw std::runtime_error("library fault");
        return 0x7FFFFFFF;
    };
    CScannerReadThread reader(&tray, &apps, &runner);
    CScannerList* list = ListOf(reader);
    ASSERT_NE(list, nullptr);
    // A device of generation 4 makes no status call, so the hook would never throw without this.
    list->Item(0)->SetNumericProperty(naGeneration, 7);
    throwing = true;
    ASSERT_TRUE(Eventually([&] { return !reader.IsThreadRunning(); }));
    {
        std::lock_guard lock(runner.m);
        ASSERT_EQ(runner.started.size(), 1u);
        EXPECT_EQ(runner.started[0], (std::vector<std::string>{"/opt/spanlar/spanlar", "/Restart"}));
    }
    const std::string log1 = ReadAll(qln::lowlevel::GetErrorLogFilePath(0));
    EXPECT_NE(log1.find("Exception in ReadThreadProc. Program is restarting."), std::string::npos);
    // Must come before Notify: the restarted thread would otherwise run into the same exception.
    throwing = false;
    // Notify finds the thread ended, starts it again and still delivers the key, so the press that
    // uncovered the fault is not lost.
    reader.Notify(100, 11);
    EXPECT_TRUE(reader.IsThreadRunning() || Eventually([&] {
        std::lock_guard lock(tray.m);
        return !tray.buttons.empty();
    }));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(tray.m);
        return !tray.buttons.empty();
    }));
    const std::string log2 = ReadAll(qln::lowlevel::GetErrorLogFilePath(0));
    EXPECT_NE(log2.find("Internal thread error. Restarting thread."), std::string::npos);
}

TEST_F(ReaderTest, AScannerRemovedWhileItIsPolledLeavesNoLockHeld) {
    plat::ScopedManualClock clock;
    scanner.scanners = 2;
    std::atomic<bool> removed{false};
    // Only handle 101, the second device, fails; the first goes on answering from the fixture.
    scanner.onRead = [&](int h, int) { return removed.load() && h == 101 ? -115 : 0x7FFFFFFF; };
    CScannerReadThread reader(&tray, &apps, &runner);
    CScannerList* list = ListOf(reader);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    for (int i = 0; i < 2; ++i)
        list->Item(i)->SetNumericProperty(naGeneration, 7);
    ASSERT_TRUE(Eventually([&] { return reader.PollPasses() >= 1; }));
    removed = true;
    const uint64_t passes = reader.PollPasses();
    // The pass in progress may have read the device before the removal, so two more are needed to
    // have one that began after it.
    ASSERT_TRUE(Eventually([&] { return reader.PollPasses() >= passes + 2; }));
    EXPECT_EQ(list->Item(1)->GetStatus(nullptr), -115);
    EXPECT_EQ(list->Item(1)->GetNumericProperty(naFreeScannerConnections), 255);
    EXPECT_EQ(list->Item(0)->GetStatus(nullptr), 0);
    // Both locks are free: the window gets the list and a rescan replaces it.
    EXPECT_EQ(reader.GetScannerList(false), list);
    // The forced rescan gives up the old list, so the pointer in list is not used after this line.
    EXPECT_EQ(reader.GetScannerList(true), nullptr);
    removed = false;
    EXPECT_NE(ListOf(reader), nullptr);
}

TEST_F(ReaderTest, DestructionWaitsForTheLibraryCallInProgress) {
    std::mutex gate;
    std::condition_variable cv;
    bool inCall = false, release = false;
    std::atomic<bool> block{false};
    scanner.onRead = [&](int, int type) {
        // block stays off until the list is there; otherwise the test could hang in a status read
        // before it has a device to work with.
        if (type == 0x80 && block.load()) {
            std::unique_lock lock(gate);
            inCall = true;
            cv.notify_all();
            // The wait tests release and not the wake-up alone, so neither a spurious wake-up nor
            // an early release does harm.
            cv.wait(lock, [&] { return release; });
        }
        return 0x7FFFFFFF;
    };
    std::atomic<bool> destroyed{false};
    auto reader = std::make_unique<CScannerReadThread>(&tray, &apps, &runner);
    CScannerList* list = ListOf(*reader);
    ASSERT_NE(list, nullptr);
    list->Item(0)->SetNumericProperty(naGeneration, 7);
    block = true;
    {
        std::unique_lock lock(gate);
        // Goes on only when the reader is known to be inside the library call; destroying it
        // earlier would test nothing.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return inCall; }));
    }
    // The destructor blocks until the call returns, and this test has to release that call, so it
    // runs on a thread of its own.
    std::thread destroyer([&] {
        reader.reset();
        destroyed = true;
    });
    // Long enough for the destructor to report the busy thread in the log and still be waiting.
    // Had it given up, destroyed would be true here.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_FALSE(destroyed.load());
    {
        std::lock_guard lock(gate);
        release = true;
    }
    cv.notify_all();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    std::lock_guard lock(logLock);
    // The line proves that the long wait was noticed and logged while the destructor kept waiting.
    EXPECT_NE(std::find(log.begin(), log.end(), "reader thread still busy"), log.end());
}

}  // namespace
