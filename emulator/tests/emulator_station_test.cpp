// The emulator as a test-station scanner, read the way the test suite reads
// it: through the scanner library's C entries against the emulator on
// loopback. Inquiry values, the status record with its state scripts and
// paper statuses, the usage statistics, the firmware trace and its text
// commands, the black level, the station's sends and buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "emulator/kplate_preset.h"
#include "emulator/scanner_emulator.h"
#include "emulator_rig.h"
#include "platform/clock.h"
#include "scan_test_support.h"

namespace {

using qln::lowlevel::scantest::EmulatorRig;
using Bytes = std::vector<std::uint8_t>;
using Adjust = std::function<void(qlnemu::ScannerSettings&)>;

// Reads four bytes, most significant first: 0, 0, 0x0E, 0x10 give 3600. The index is not checked,
// so b must hold at least at + 4 bytes; tests that ask for short reads choose their length
// accordingly.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t Be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); }
// The inverse of Be32, for data that is sent or compared whole: 1200 becomes 0, 0, 0x04, 0xB0.
Bytes Be32Bytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
// A range that runs past the end gives an empty result instead of a shorter one, so comparing it
// with a non-empty expectation fails visibly and nothing is read out of range.
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
    return at + n <= b.size() ? Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n))
                              : Bytes{};
}
// Fixed-width text field: cut at width, otherwise filled up with zero bytes. "3-0-2-001" at width
// 40 is 9 characters and 31 zeros; a text as long as the width gets no terminating zero at all.
Bytes Text(const std::string& t, std::size_t width) {
    Bytes b(width, 0);
    std::copy_n(t.begin(), std::min(t.size(), width), b.begin());
    return b;
}

// One emulated scanner with the test's settings, opened through the library
// as the test suite opens it.
class Station : public ::testing::Test {
protected:
    // The order matters: the emulator must exist, with its settings already adjusted, before the
    // library looks for scanners. An ASSERT here leaves only this method, not the test that called
    // it. m_open is set last, so that TearDown closes the scanner only if it was really opened.
    void Open(const Adjust& adjust = nullptr) {
        m_rig = std::make_unique<EmulatorRig>(1, nullptr, 0, [&](size_t, qlnemu::ScannerSettings& s) {
            if (adjust) adjust(s);
        });
        ASSERT_EQ(scanOpenLib2(QLN_CALLER_TEST_SUITE), 0);
        int id = 0, info = 0;
        ASSERT_EQ(scanGetNextScanner(&id, &info, 1), 0);
        // The id found by the enumeration is the handle that the library's scanner calls take from
        // here on.
        handle = id;
        ASSERT_EQ(scanOpenScanner(handle), 0);
        m_open = true;
    }
    // Takes things down in the reverse order of Open: scanner, library, and last the emulator,
    // which m_rig releases when the fixture is destroyed. The library is closed even if Open gave
    // up halfway, since the rig is created before the library is opened.
    void TearDown() override {
        if (m_open) scanCloseScanner(handle);
        if (m_rig) scanCloseLib();
    }
    qlnemu::CScannerEmulator& emulator() { return m_rig->emulator(); }

    // READ of a data type and qualifier: the result, the bytes received.
    int Read(std::uint8_t type, int qualifier, int length, Bytes& out) {
        out.assign(static_cast<std::size_t>(length), 0);
        int got = 0;
        const int rc = scanRead(handle, out.data(), length, type, qualifier, &got);
        // Cuts the result to the bytes that arrived, so tests can check a read's length by
        // out.size(). The clamp keeps a count below 0 or above length from shrinking or growing
        // the vector wrongly.
        out.resize(static_cast<std::size_t>(std::clamp(got, 0, length)));
        return rc;
    }
    // A result other than 0 is reported by EXPECT, because ASSERT cannot be used in a function
    // that returns a value. The default of 100 is the length of the full record; a smaller length
    // asks for its first bytes only.
    Bytes Status(int length = 100) {
        Bytes b;
        EXPECT_EQ(Read(0x80, 0, length, b), 0);
        return b;
    }
    // An empty list goes out as a null pointer with length 0. The data is taken by value, which
    // gives the C entry a writable copy and lets callers pass braced lists.
    int Send(std::uint8_t type, int qualifier, Bytes data) {
        return scanSend(handle, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), type, qualifier);
    }
    // Builds the parameter list: two bytes of code, a zero byte, one byte of parameter length,
    // then the parameters. Code 0x0000 with parameter 1 becomes 00 00 00 01 01. The length has a
    // single byte, so at most 255 parameter bytes fit.
    int Diagnostic(std::uint16_t code, Bytes parameters) {
        Bytes list{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code), 0,
                   static_cast<std::uint8_t>(parameters.size())};
        list.insert(list.end(), parameters.begin(), parameters.end());
        return scanSendDiagnostic(handle, list.data(), static_cast<int>(list.size()));
    }
    // Offsets into the result count from the start of the answer, header included: byte 3 holds
    // the page length, and the page's own data begins at byte 4.
    Bytes Page(int page) {
        Bytes b(255, 0);
        EXPECT_EQ(scanInquiryPage(handle, b.data(), 255, page), 0);
        return b;
    }
    // The returned vector has the requested length even when the scanner refuses the read, so a
    // refusal shows only in rc. Tests that expect one pass rc to Sense.
    Bytes ReadBuffer(int id, int length, int& rc) {
        Bytes b(static_cast<std::size_t>(length), 0);
        rc = scanReadBuffer(handle, b.data(), 1, id, 0, length);
        return b;
    }
    int WriteBuffer(int id, Bytes data) {
        return scanWriteBuffer(handle, data.data(), 1, id, 0, static_cast<int>(data.size()));
    }
    // The sense code of a check condition.
    int Sense(int rc) { return rc == 2 ? scanGetLastAsc(handle) : rc; }

    // Stays -1 until Open has found a scanner.
    int handle = -1;

private:
    // Held by pointer because the rig takes its settings at construction, and these are known only
    // once a test calls Open. Each test gets a new fixture and so a new emulator, and no state
    // carries over.
    std::unique_ptr<EmulatorRig> m_rig;
    bool m_open = false;
};

// ---------------------------------------------------------------- inquiry

struct InquiryCase {
    const char* name;
    Adjust adjust;
    int page;
    std::size_t offset;
    // Also sets how much is compared: want.size() bytes from offset on, and nothing else of the
    // page.
    Bytes want;
};

class StationInquiry : public Station, public ::testing::WithParamInterface<InquiryCase> {};

TEST_P(StationInquiry, PageBytesAreTheSettingsOrTheDefaults) {
    const InquiryCase& c = GetParam();
    Open(c.adjust);
    const Bytes page = Page(c.page);
    EXPECT_EQ(Slice(page, c.offset, c.want.size()), c.want) << c.name;
}

// A null adjust checks the emulator's default; the others change the settings before the scanner
// is opened. Numbers stand big-endian on the pages, so 0x01, 0x2C is 300 dpi and a paper transport
// of -1 shows as four 0xFF bytes.
const InquiryCase kInquiryCases[] = {
    {"generation default 5", nullptr, 0xC0, 60, {0, 0, 0, 5}},
    {"generation 7", [](auto& s) { s.generation = 7; }, 0xC0, 60, {0, 0, 0, 7}},
    {"paper transport default 0", nullptr, 0xC0, 191, {0, 0, 0, 0}},
    {"no paper transport", [](auto& s) { s.paperTransport = -1; }, 0xC0, 191, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"build text of page 0xC0", [](auto& s) { s.firmwareBuildC0 = "B392"; }, 0xC0, 28, {'B', '3', '9', '2'}},
    {"serial from buffer 40", [](auto& s) { s.serial = "SER000000042"; }, 0xC0, 129, Text("SER000000042", 12)},
    {"scanner type", [](auto& s) { s.scannerType = 0x01020304; }, 0xC1, 4, {1, 2, 3, 4}},
    {"colour and cameras", [](auto& s) { s.colourCapability = 2; s.cameraCount = 6; }, 0xC1, 8, {2}},
    {"cameras byte 19", [](auto& s) { s.cameraCount = 6; }, 0xC1, 16, {0, 0, 0, 6}},
    {"window length default 94", nullptr, 0xC1, 66, {94}},
    {"window length 7", [](auto& s) { s.windowLength = 7; }, 0xC1, 66, {7}},
    {"processing flags", [](auto& s) { s.processingFlags = 1; }, 0xC1, 124, {1}},
    {"model character default none", nullptr, 0xC0, 65, {0}},
    {"model character", [](auto& s) { s.modelCharacter = '$'; }, 0xC0, 65, {'$'}},
    {"K-plate station of the older cameras", [](auto& s) { qlnemu::ApplyKPlatePreset("kplate-17", s); }, 0xC1, 124,
     {0}},
    {"newer camera handling without a K-plate station", [](auto& s) { s.kplates.newCameraHandling = true; }, 0xC1,
     124, {0}},
    {"dpi modes default with their table", nullptr, 0xC1, 125, {0x07}},
    {"default mode table", nullptr, 0xC1, 135, {0x01, 0x2C, 0x02, 0x58, 0x04, 0xB0}},
    {"modes 0b1101 with table",
     [](auto& s) {
         // 0x0D sets mode bits 0, 2 and 3. The table keeps one place per mode, so the 600 of the
         // absent mode 1 shows as two zero bytes between 300 (0x012C) and 1200 (0x04B0), and 508
         // (0x01FC) stays in the fourth place.
         s.dpiModes = 0x0D;
         s.dpiModeResolutions = {300, 600, 1200, 508};
     },
     0xC1, 135, {0x01, 0x2C, 0, 0, 0x04, 0xB0, 0x01, 0xFC}},
    {"family", [](auto& s) { s.familyCode = 11; }, 0xC1, 128, {11}},
    {"flags 84, 85 and 175 by bytes",
     [](auto& s) {
         // Each entry is a page, an offset and the bytes to put there. Both entries go onto page
         // 0xC1 together; this case looks at bytes 84 and 85, the next one at byte 175.
         s.inquiryBytes = {{0xC1, 84, {1, 1}}, {0xC1, 175, {1}}};
     },
     0xC1, 84, {1, 1}},
    {"byte 175", [](auto& s) { s.inquiryBytes = {{0xC1, 175, {1}}}; }, 0xC1, 175, {1}},
    {"page 0xC4 bytes 11 and 36-39",
     [](auto& s) { s.inquiryBytes = {{0xC4, 11, {3}}, {0xC4, 36, {0, 0, 4, 0}}}; }, 0xC4, 36, {0, 0, 4, 0}},
    {"black level bits of page 0xC6",
     [](auto& s) {
         // Each of the two settings contributes one bit to byte 90, which together give 0x03.
         s.blackLevelStatus = true;
         s.blackLevelValues = true;
     },
     0xC6, 90, {0x03}},
    {"firmware revision default", nullptr, 0xC7, 60, Text("EMU 1.00", 8)},
    {"firmware revision", [](auto& s) { s.firmwareRevision = "3-0-2-001"; }, 0xC7, 60, Text("3-0-2-001", 40)},
    {"firmware build", [](auto& s) { s.firmwareBuild = "392"; }, 0xC7, 4, Text("392", 10)},
    {"MAC address default", nullptr, 0xC7, 100, Text("02:51:4C:4E:00:01", 18)},
    {"MAC address text", [](auto& s) { s.macAddress = "00:1B:2C:3D:4E:5F"; }, 0xC7, 100, Text("00:1B:2C:3D:4E:5F", 50)},
    {"page 0xC1 without the resolution table",
     [](auto& s) { s.inquiryPageLengths[0xC1] = 139; }, 0xC1, 3, {135}},
};

// GoogleTest allows only letters, digits and underscores in these names, so the cases are numbered
// here, and the readable name appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P(Pages, StationInquiry, ::testing::ValuesIn(kInquiryCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Station, AShortenedPageEndsWhereItsLengthSays) {
    Open([](auto& s) { s.inquiryPageLengths[0xC1] = 139; });
    // The fill value tells bytes that were never written from bytes of the page. The check below
    // also accepts zeros, so it holds whether the rest is left alone or cleared.
    Bytes b(255, 0xEE);
    scanInquiryPage(handle, b.data(), 255, 0xC1);
    // The page length leaves out the 4 header bytes: 139 - 4 = 135.
    EXPECT_EQ(b[3], 135);
    EXPECT_EQ(b[128], 255) << "the family is still on the page";
    // Nothing of the page beyond byte 138 reached the caller.
    EXPECT_TRUE(std::all_of(b.begin() + 139, b.end(), [](std::uint8_t v) { return v == 0xEE || v == 0; }));
}

// ---------------------------------------------------------------- status record

struct StatusCase {
    const char* name;
    Adjust adjust;
    std::size_t offset;
    Bytes want;
};

class StationStatusRecord : public Station, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StationStatusRecord, FieldsAreTheSettings) {
    const StatusCase& c = GetParam();
    Open(c.adjust);
    const Bytes r = Status();
    ASSERT_EQ(r.size(), 100u);
    EXPECT_EQ(Slice(r, c.offset, c.want.size()), c.want) << c.name;
}

// Byte 6 is a set of bits: 0x20 for stitched, 0x02 for adjusted and 0x08 for extended thickness,
// so the default is 0x22 and extended thickness makes it 0x2A. Where page 0xC1 byte 84 is 1,
// adjusted moves to 0x40, which gives 0x60 together with stitched.
const StatusCase kStatusCases[] = {
    {"ready, no paper, adjusted and stitched", nullptr, 0, {4, 0, 0, 0, 0, 0, 0x22, 0, 0}},
    {"adjusted in bit 6 where page 0xC1 byte 84 says so", [](auto& s) { s.inquiryBytes = {{0xC1, 84, {1}}}; }, 6, {0x60}},
    {"not adjusted", [](auto& s) { s.status.adjusted = false; }, 6, {0x20}},
    {"not stitched", [](auto& s) { s.status.stitched = false; }, 6, {0x02}},
    {"extended thickness", [](auto& s) { s.status.extendedThickness = true; }, 6, {0x2A}},
    {"diagnostic bits",
     [](auto& s) {
         // The two values go to bytes 7 and 8 as they are. Set diagnostic bits also raise 0x04 in
         // byte 6, which turns the default 0x22 into 0x26.
         s.status.diagnosticBits7 = 0x06;
         s.status.diagnosticBits8 = 0x01;
     },
     6, {0x26, 0x06, 0x01}},
    {"never adjusted", [](auto& s) { s.status.timeSinceAdjust = 0xFFFFFFFF; }, 9, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"time since adjust", [](auto& s) { s.status.timeSinceAdjust = 3600; }, 9, {0, 0, 0x0E, 0x10}},
    {"extended record length", nullptr, 28, {39}},
    {"not in safe mode", nullptr, 38, {1}},
    {"safe mode", [](auto& s) { s.status.safeMode = true; }, 38, {0}},
    {"state script at start", [](auto& s) { s.status.startStates = {{10, 0, 0}}; }, 0, {10}},
    {"status format", [](auto& s) { s.status.formatVersion = 0x46; }, 28, {0x46}},
    {"out-of-box timer", [](auto& s) { s.status.outOfBoxTimer = 0x01020304; }, 56, {1, 2, 3, 4}},
    {"free connections", [](auto& s) { s.status.freeConnections = 0x0203; }, 68, {2, 3}},
    {"no one-touch key pressed", nullptr, 29, {0}},
};

INSTANTIATE_TEST_SUITE_P(Fields, StationStatusRecord, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Station, AShortStatusReadGetsTheRecordsFirstBytes) {
    Open([](auto& s) { s.status.startStates = {{7, 0, 0}}; });
    // The start script's only step names neither a read count nor a time, so it never runs out,
    // and all five reads must see state 7 whatever their length.
    for (int length : {1, 2, 21, 32, 40}) {
        const Bytes r = Status(length);
        ASSERT_EQ(r.size(), static_cast<std::size_t>(length));
        EXPECT_EQ(r[0], 7) << "a scanner in its self-test mode after the open";
    }
}

TEST_F(Station, WarmUpCountsDownAndTheUptimeCountsUpOnThePlatformClock) {
    // The manual clock has to be in place before Open, so that the emulator takes its start time
    // from it. From then on time passes only through Advance, and the second counts below are
    // exact.
    plat::ScopedManualClock clock(5000);
    Open([](auto& s) { s.status.warmUpSeconds = 30; });
    Bytes r = Status();
    EXPECT_EQ(Be32(r, 13), 0u);
    EXPECT_EQ(Be32(r, 17), 30u);
    // 12000 ms are 12 seconds: the uptime in bytes 13-16 shows 12, the remaining warm-up in bytes
    // 17-20 shows 30 - 12 = 18.
    clock.clock().Advance(12000);
    r = Status();
    EXPECT_EQ(Be32(r, 13), 12u);
    EXPECT_EQ(Be32(r, 17), 18u);
    // 52 seconds have now passed, more than the 30 of the warm-up. The remaining time must stop at
    // 0; as an unsigned value it would otherwise wrap to a huge number.
    clock.clock().Advance(40000);
    EXPECT_EQ(Be32(Status(), 17), 0u);
    // A reboot starts the warm-up again.
    ASSERT_EQ(Diagnostic(0x0003, {}), 0);
    r = Status();
    EXPECT_EQ(Be32(r, 13), 0u);
    EXPECT_EQ(Be32(r, 17), 30u);
}

// ---------------------------------------------------------------- state scripts

struct ScriptCase {
    const char* name;
    // Put in force after the scanner is open, which also starts its start script.
    qlnemu::StationStatus status;
    std::function<int(Station&)> trigger;  // null: the start script
    std::vector<std::uint8_t> states;      // status byte 0 of the reads that follow
};

// The trigger functions get a plain Station reference and cast it down to this class. That is
// valid because the test hands them its own object, which is a StationStates.
class StationStates : public Station, public ::testing::WithParamInterface<ScriptCase> {
public:
    // Public way to the protected Diagnostic, which the trigger functions, being no members, could
    // not call.
    int Diag(std::uint16_t code, Bytes p) { return Diagnostic(code, std::move(p)); }
};

// The three scripts come in the order start, warm reboot, cold reboot. All other fields keep their
// defaults, so a station without a running script reports state 4.
qlnemu::StationStatus WithScripts(std::vector<qlnemu::StateStep> start, std::vector<qlnemu::StateStep> warm,
                                  std::vector<qlnemu::StateStep> cold) {
    qlnemu::StationStatus s;
    s.startStates = std::move(start);
    s.warmRebootStates = std::move(warm);
    s.coldRebootStates = std::move(cold);
    return s;
}

TEST_P(StationStates, StatusReadsPassThroughTheScriptedStates) {
    const ScriptCase& c = GetParam();
    Open();
    // Set only now and not through Open, so that requests made while the scanner is being opened
    // cannot use up steps that count status reads.
    emulator().SetStationStatus(0, c.status);
    if (c.trigger) {
        ASSERT_EQ(c.trigger(*this), 0) << c.name;
    }
    std::vector<std::uint8_t> seen;
    // Each one-byte status read counts as one read for the script, so the loop must read exactly
    // once per expected state. A step of state 10 for three reads gives 10, 10, 10 and then 4.
    for (std::size_t i = 0; i < c.states.size(); ++i) seen.push_back(Status(1).at(0));
    EXPECT_EQ(seen, c.states) << c.name;
}

// A step is a state, a number of reads and a time in milliseconds; with both at 0 it lasts until
// another script starts. Diagnostic code 0x0000 with parameter 1 plays the warm script, 0x0003 the
// cold one, and 0x0001 enters test mode, state 6. The cold case also fills the warm script, to
// show that it is not played.
const ScriptCase kScriptCases[] = {
    {"self-test mode until the next script", WithScripts({{7, 0, 0}}, {}, {}), nullptr, {7, 7, 7, 7}},
    {"state 10 for three reads", WithScripts({{10, 3, 0}}, {}, {}), nullptr, {10, 10, 10, 4}},
    {"warm reboot through 2 and 3",
     WithScripts({}, {{2, 2, 0}, {3, 1, 0}}, {}),
     [](Station& s) { return static_cast<StationStates&>(s).Diag(0x0000, {1}); }, {2, 2, 3, 4, 4}},
    {"cold reboot through 1, 5 and 8",
     WithScripts({}, {{2, 1, 0}}, {{1, 1, 0}, {5, 1, 0}, {8, 2, 0}}),
     [](Station& s) { return static_cast<StationStates&>(s).Diag(0x0003, {}); }, {1, 5, 8, 8, 4}},
    {"test mode", WithScripts({}, {}, {}), [](Station& s) { return static_cast<StationStates&>(s).Diag(0x0001, {}); },
     {6, 6}},
    {"leaving test mode is a warm reboot",
     WithScripts({}, {{3, 1, 0}}, {}),
     [](Station& s) {
         auto& t = static_cast<StationStates&>(s);
         const int rc = t.Diag(0x0001, {});
         // A failed entry into test mode is returned at once, so that it cannot hide behind a
         // successful reboot. No status is read between the two calls, which is why state 6 does
         // not appear among the expected states.
         return rc ? rc : t.Diag(0x0000, {1});
     },
     {3, 4}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, StationStates, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Station, TimedStepsFollowThePlatformClockAndACancelledSafeModeStaysGone) {
    plat::ScopedManualClock clock(5000);
    qlnemu::StationStatus s;
    s.safeMode = true;
    // Steps with a time and no read count. Counted from the reboot, state 1 lasts to 500 ms and
    // state 3 from there to 2000 ms; the advances of 500, 1499 and 1 stop at the change, one
    // millisecond before the end, and at the end.
    s.coldRebootStates = {{1, 0, 500}, {3, 0, 1500}};
    Open([&](auto& settings) { settings.status = s; });
    // Byte 38 is 0 in safe mode and 1 otherwise. Reading it before the reboot shows that the later
    // 1 comes from the reboot and not from the settings.
    EXPECT_EQ(Status(40)[38], 0) << "safe mode";
    ASSERT_EQ(Diagnostic(0x0003, {}), 0);
    EXPECT_EQ(Status(1)[0], 1);
    EXPECT_EQ(Status(1)[0], 1) << "a timed step does not count reads";
    clock.clock().Advance(500);
    EXPECT_EQ(Status(1)[0], 3);
    clock.clock().Advance(1499);
    EXPECT_EQ(Status(1)[0], 3);
    clock.clock().Advance(1);
    const Bytes r = Status(40);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[38], 1) << "the cold reboot ended the safe mode";
    EXPECT_EQ(emulator().GetStationState(0).coldReboots, 1u);
}

// ---------------------------------------------------------------- paper

struct PaperStep {
    // One action and the status expected right after it: paper is status byte 1, position the
    // signed value in bytes 2-5.
    const char* what;
    std::function<int(Station&)> run;
    std::uint8_t paper;
    std::int32_t position;
};

class StationPaper : public Station {
public:
    // Function 1 loads the paper, 2 positions it and 0 unloads it. A position is absolute, not a
    // distance: 2400 followed by -600 leaves the paper at -600, not at 1800.
    int Move(int function, int position) { return scanObjectPosition(handle, function, position); }
    int Window() {
        std::vector<std::uint8_t> w = qln::lowlevel::scantest::MakeWindow(100, 1200, 1200, false, 8);
        return scanSetWindow(handle, w.data(), static_cast<int>(w.size()));
    }
    // A window before every scan, as the library books one scan per window.
    int Scan() {
        const int rc = Window();
        std::uint8_t id = 0;
        // If the window is refused, no scan is started and the caller gets the window's result.
        return rc ? rc : scanScan(handle, &id, 1);
    }
    // Reads image data in pieces of 1 MiB and throws it away, until a read fails or brings
    // nothing. Sense code 0x3B09 is the regular end of the image and counts as success; every
    // other failure is returned as it came.
    int Drain() {
        Bytes b(1 << 20);
        int got = 0, rc = 0;
        while ((rc = scanRead(handle, b.data(), static_cast<int>(b.size()), 0, 0, &got)) == 0 && got > 0) {
        }
        return Sense(rc) == 0x3B09 ? 0 : rc;
    }
    // A send of data type 0x80 without data, told apart by its qualifier: 1 stops the scan, 2
    // resets, 3 feeds the paper back to position 0.
    int Stop(int qualifier) { return Send(0x80, qualifier, {}); }
};

TEST_F(StationPaper, PaperStatusFollowsPositionScanStopAndTheScansEnd) {
    Open();
    // The steps build on each other, so their order cannot be changed freely. Byte 1 is 0 without
    // paper, 48 with paper loaded, 36 while a scan is under way and 50 once its image has been
    // read to the end.
    const PaperStep steps[] = {
        {"start", [](Station&) { return 0; }, 0, 0},
        {"load", [](Station& s) { return static_cast<StationPaper&>(s).Move(1, 0); }, 48, 0},
        {"position", [](Station& s) { return static_cast<StationPaper&>(s).Move(2, 2400); }, 48, 2400},
        {"position back", [](Station& s) { return static_cast<StationPaper&>(s).Move(2, -600); }, 48, -600},
        {"window and scan", [](Station& s) { return static_cast<StationPaper&>(s).Scan(); }, 36, -600},
        {"stop", [](Station& s) { return static_cast<StationPaper&>(s).Stop(1); }, 48, -600},
        {"scan", [](Station& s) { return static_cast<StationPaper&>(s).Scan(); }, 36, -600},
        {"reset", [](Station& s) { return static_cast<StationPaper&>(s).Stop(2); }, 48, -600},
        {"refeed", [](Station& s) { return static_cast<StationPaper&>(s).Stop(3); }, 48, 0},
        {"scan to the end",
         [](Station& s) {
             // Starting a scan alone leaves the status at 36, as the steps above show; reading the
             // image to its end is what brings 50. The refeed before put the paper at 0, so the
             // end position is exactly the 1200 of the window.
             auto& p = static_cast<StationPaper&>(s);
             const int rc = p.Scan();
             return rc ? rc : p.Drain();
         },
         50, 1200},  // the paper moved with the window's inch
        {"unload", [](Station& s) { return static_cast<StationPaper&>(s).Move(0, 0xFFFFFE); }, 0, 0},
        {"refeed without paper", [](Station& s) { return static_cast<StationPaper&>(s).Stop(3); }, 0, 0},
    };
    for (const PaperStep& step : steps) {
        // Ends the test at the first failing step, because the expectations of all later steps
        // rest on the state it should have left.
        ASSERT_EQ(step.run(*this), 0) << step.what;
        const Bytes r = Status(21);
        EXPECT_EQ(r[1], step.paper) << step.what;
        // The wire carries the position as two's complement: -600 arrives as 0xFFFFFDA8 and
        // becomes -600 again by the cast.
        EXPECT_EQ(static_cast<std::int32_t>(Be32(r, 2)), step.position) << step.what;
    }
    const qlnemu::StationState st = emulator().GetStationState(0);
    // Two steps send a refeed, but the one without paper is accepted and not counted.
    EXPECT_EQ(st.refeeds, 1u);
    EXPECT_EQ(st.stops, 1u);
    EXPECT_EQ(st.resets, 1u);
}

// ---------------------------------------------------------------- carriage position calibration

struct CarriageCase {
    const char* what;
    // Set to kCarriageStaysLoading, it is no duration: the paper then never stops loading.
    std::uint32_t ms;
};

class StationCarriage : public StationPaper, public ::testing::WithParamInterface<CarriageCase> {};

TEST_P(StationCarriage, PaperShowsLoadingForThePresetTimeOnThePlatformClock) {
    const CarriageCase& c = GetParam();
    plat::ScopedManualClock clock(5000);
    Open([&](qlnemu::ScannerSettings& s) { s.carriageCalibrationMs = c.ms; });
    ASSERT_EQ(Move(1, 0), 0);
    // A position other than 0, so that the check at the end can tell a kept position from one that
    // was reset.
    ASSERT_EQ(Move(2, 2400), 0);
    EXPECT_EQ(Status(21)[1], 48);
    // Data type 137 with qualifier 7 starts the calibration. From here on status byte 1 shows 32
    // until the preset time is over.
    ASSERT_EQ(Send(137, 7, {}), 0);
    // The endless case has no end to stop short of, so an hour takes the place of the time minus
    // 1. The default of 15000 ms is checked after 14999 ms and again one millisecond later; the
    // short case of 1 ms first advances by 0.
    const bool forever = c.ms == qlnemu::ScannerSettings::kCarriageStaysLoading;
    // Just before the end, the paper still loads; at the end it is as it was.
    const std::uint32_t before = forever ? 3600000 : c.ms - 1;
    clock.clock().Advance(before);
    Bytes r = Status(21);
    EXPECT_EQ(r[1], 32) << c.what;
    EXPECT_EQ(emulator().GetStationState(0).paper, 32) << c.what;
    clock.clock().Advance(1);
    r = Status(21);
    EXPECT_EQ(r[1], forever ? 32 : 48) << c.what;
    EXPECT_EQ(static_cast<std::int32_t>(Be32(r, 2)), 2400) << c.what;
    EXPECT_NE(emulator().FirmwareTrace(0).find("carriage position calibration"), std::string::npos);
    // Another qualifier of data type 137 is only kept.
    if (!forever) {
        // Left out for the endless case, whose paper still shows 32 and could not meet the 48
        // expected here.
        ASSERT_EQ(Send(137, 6, {}), 0);
        EXPECT_EQ(Status(21)[1], 48);
    }
}

INSTANTIATE_TEST_SUITE_P(Times, StationCarriage,
                         ::testing::Values(CarriageCase{"default", 15000}, CarriageCase{"short", 1},
                                           CarriageCase{"stays loading", qlnemu::ScannerSettings::kCarriageStaysLoading}),
                         [](const ::testing::TestParamInfo<CarriageCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// ---------------------------------------------------------------- usage statistics

TEST_F(Station, UsageStatisticsRecordHoldsEveryFieldAtItsOffset) {
    // Most values equal the byte offset of their field, such as 33 for the errors at byte 33, so a
    // misplaced field gives away where it came from. The scans and the flash writes have different
    // digits in each byte and check the byte order instead.
    qlnemu::UsageStatistics u;
    u.scans = 0x01020304;
    u.scansWithExtendedThickness = 5;
    u.scannedLengthInch = 9;
    u.movedLengthInch = 13;
    u.motorCurrentSeconds = 17;
    u.lightOnSeconds = 21;
    u.powerUpSeconds = 25;
    u.powerDownSeconds = 29;
    u.errors = 33;
    u.flashWrites = 0x0102;
    u.calibrations = 39;
    u.lastCalibrationTime = "2026-12-17 10:00";
    u.documentLoads = 73;
    u.coldBoots = 77;
    u.warmBoots = 81;
    u.boots = 85;
    u.bornOnDate = "2025-06-01";
    u.outOfBoxTimeLeft = 121;
    // Thirteen two-byte temperatures from byte 125 on. The last one stands at 149, directly before
    // the temperature sum at 151.
    for (std::size_t i = 0; i < u.temperatureAreas.size(); ++i) u.temperatureAreas[i] = static_cast<std::int16_t>(125 + 2 * i);
    u.selftestTemperatureSum = 151;
    u.selftestTemperatureAdds = 155;
    plat::ScopedManualClock clock(5000);
    Open([&](auto& s) { s.usage = u; });
    Bytes r;
    ASSERT_EQ(Read(0x82, 0, 168, r), 0);
    ASSERT_EQ(r.size(), 168u);
    struct Field {
        std::size_t at;
        std::uint32_t want;
    };
    const Field fields32[] = {{1, 0x01020304}, {5, 5},   {9, 9},   {13, 13}, {17, 17}, {21, 21},  {25, 25},
                              {29, 29},        {33, 33}, {73, 73}, {77, 77}, {81, 81}, {85, 85},  {121, 121},
                              {151, 151}};
    for (const Field& f : fields32) EXPECT_EQ(Be32(r, f.at), f.want) << "bytes " << f.at;
    EXPECT_EQ(Be16(r, 37), 0x0102);
    EXPECT_EQ(Be16(r, 39), 39);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(Be16(r, 125 + 2 * i), 125 + 2 * i);
    EXPECT_EQ(Be16(r, 155), 155);
    // Both texts are 32 bytes wide with zeros behind them: 41 + 32 = 73 is where the document
    // loads begin, and 89 + 32 = 121 is where the remaining out-of-box time begins.
    EXPECT_EQ(Slice(r, 41, 32), Text("2026-12-17 10:00", 32));
    EXPECT_EQ(Slice(r, 89, 32), Text("2025-06-01", 32));
    // Byte 0 is the record's length: every field is within it.
    EXPECT_EQ(r[0], u.recordLength);
    // The last field is the two-byte value at 155, so everything from 157 to the end of the 168
    // bytes asked for must be zero.
    EXPECT_TRUE(std::all_of(r.begin() + 157, r.end(), [](std::uint8_t v) { return v == 0; }));

    // The counters grow with what the scanner does.
    ASSERT_EQ(scanObjectPosition(handle, 1, 0), 0);
    std::vector<std::uint8_t> w = qln::lowlevel::scantest::MakeWindow(100, 1200, 1200, false, 8);
    ASSERT_EQ(scanSetWindow(handle, w.data(), static_cast<int>(w.size())), 0);
    std::uint8_t id = 0;
    ASSERT_EQ(scanScan(handle, &id, 1), 0);
    // One warm and one cold reboot: each counter goes up by 1 and the total of boots by 2, from 85
    // to 87.
    ASSERT_EQ(Diagnostic(0x0000, {1}), 0);
    ASSERT_EQ(Diagnostic(0x0003, {}), 0);
    // The clock has stood still until now, so the power-up time grows by exactly 7 seconds, from
    // 25 to 32, even with two reboots in between.
    clock.clock().Advance(7000);
    ASSERT_EQ(Read(0x82, 0, 168, r), 0);
    EXPECT_EQ(Be32(r, 1), 0x01020305u) << "scans";
    EXPECT_EQ(Be32(r, 25), 25u + 7u) << "power-up seconds";
    EXPECT_EQ(Be32(r, 73), 74u) << "document loads";
    EXPECT_EQ(Be32(r, 77), 78u) << "cold boots";
    EXPECT_EQ(Be32(r, 81), 82u) << "warm boots";
    EXPECT_EQ(Be32(r, 85), 87u) << "boots";

    // A short read gets the record's first bytes.
    ASSERT_EQ(Read(0x82, 0, 40, r), 0);
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(Be16(r, 37), 0x0102);
}

// ---------------------------------------------------------------- firmware trace and text commands

TEST_F(Station, TextCommandsActAndAreTracedThenTheTraceIsReadOnce) {
    // Gives "clear errors" something to clear. Its entry in the table below has no check of its
    // own; status bytes 6 and 7 are looked at after the loop.
    Open([](auto& s) { s.status.diagnosticBits7 = 0x04; });
    struct Command {
        const char* text;
        std::function<bool(const qlnemu::StationState&)> done;
    };
    // The order is part of the check: "go stop" comes after "go back", so a motion of 0 has to be
    // the work of the command and cannot be the initial value.
    const Command commands[] = {
        {"lamp on", [](const auto& st) { return st.lampOn; }},
        {"go back", [](const auto& st) { return st.paperMotion == -1; }},
        {"go stop", [](const auto& st) { return st.paperMotion == 0; }},
        {"go forward", [](const auto& st) { return st.paperMotion == 1; }},
        {"ignore errors", [](const auto& st) { return st.ignoreErrors; }},
        {"clear errors", [](const auto&) { return true; }},
    };
    std::string want;
    for (const Command& c : commands) {
        const std::string t = c.text;
        ASSERT_EQ(Send(0xF0, 0x10, Bytes(t.begin(), t.end())), 0) << t;
        EXPECT_TRUE(c.done(emulator().GetStationState(0))) << t;
        // The trace is expected to hold one line per command, each with its newline, in the order
        // they were sent.
        want += "text command: " + t + "\n";
    }
    EXPECT_EQ(Status(21)[6] & 0x04, 0) << "clear errors cleared the diagnostic bits";
    EXPECT_EQ(Status(21)[7], 0);

    // Length-prefixed: a small read gets what fits, the next read the rest.
    Bytes r;
    ASSERT_EQ(Read(0xF0, 0x10, 14, r), 0);
    ASSERT_EQ(r.size(), 14u);
    // The length word counts the text delivered by this read, 14 - 4 = 10 bytes, and not all that
    // is waiting. What was delivered is gone from the trace, so the next read goes on at the
    // eleventh character.
    EXPECT_EQ(Be32(r, 0), 10u);
    EXPECT_EQ(std::string(r.begin() + 4, r.end()), want.substr(0, 10));
    ASSERT_EQ(Read(0xF0, 0x10, 0xFFFC, r), 0);
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(Be32(r, 0), want.size() - 10);
    EXPECT_EQ(std::string(r.begin() + 4, r.end()), want.substr(10));
    ASSERT_EQ(Read(0xF0, 0x10, 0xFFFC, r), 0);
    // An empty trace is no error: the read succeeds and brings only the length word, which is 0.
    EXPECT_EQ(r, Bytes({0, 0, 0, 0})) << "nothing new";
    emulator().AppendFirmwareTrace(0, "motor ok");
    ASSERT_EQ(Read(0xF0, 0x10, 0xFFFC, r), 0);
    // "motor ok" has 8 characters; the ninth is the newline that the emulator adds.
    EXPECT_EQ(Be32(r, 0), 9u);
}

// ---------------------------------------------------------------- black level

TEST_F(Station, BlackLevelStatusTextAndValues) {
    Open([](auto& s) {
        s.blackLevelStatus = true;
        s.blackLevelValues = true;
        s.blackLevels = {100, 200, 300};
    });
    Bytes r;
    ASSERT_EQ(Read(0x80, 224, 4096, r), 0);
    ASSERT_EQ(r.size(), 4096u);
    const std::string text = "Black level status: cameras 4, levels 100 200 300";
    // The text is compared up to its first zero byte; the answer is filled up to the full 4096
    // bytes asked for.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data())), text);
    for (int length : {2, 8, 13}) {
        ASSERT_EQ(Read(0x80, 225, length, r), 0);
        // The three levels as two-byte values, 300 being 1 * 256 + 44. The answer repeats them
        // until the length is filled and may end inside a value: 13 bytes are two full rounds and
        // the first byte of a third.
        const Bytes cycle{0, 100, 0, 200, 1, 44};
        Bytes want;
        for (int i = 0; i < length; ++i) want.push_back(cycle[static_cast<std::size_t>(i) % cycle.size()]);
        EXPECT_EQ(r, want) << length;
    }
}

TEST_F(Station, BlackLevelReadsAreRefusedWithoutTheirPageBits) {
    Open();
    Bytes r;
    // The default settings leave both black level settings off, and each of the two reads must
    // then be refused.
    EXPECT_EQ(Sense(Read(0x80, 224, 4096, r)), 0x2400);
    EXPECT_EQ(Sense(Read(0x80, 225, 16, r)), 0x2400);
}

// ---------------------------------------------------------------- sends of data type 128

struct IgnoreCase {
    // Set through page 0xC1 byte 175. Where it is false, even a well-formed list is refused, with
    // 0x2400 instead of 0x2600.
    bool supported;
    Bytes data;
    int sense;  // 0: accepted
    bool ignore, blackLevel;
};

class StationIgnoreErrors : public Station, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(StationIgnoreErrors, IgnoreErrorsSendIsCheckedAndKept) {
    const IgnoreCase& c = GetParam();
    Open([&](auto& s) {
        if (c.supported) s.inquiryBytes = {{0xC1, 175, {1}}};
    });
    EXPECT_EQ(Sense(Send(0x80, 208, c.data)), c.sense);
    const qlnemu::StationState st = emulator().GetStationState(0);
    // Both flags are checked after refused sends too: a bad list must not switch on even one of
    // them.
    EXPECT_EQ(st.ignoreErrors, c.ignore);
    EXPECT_EQ(st.ignoreBlackLevelErrors, c.blackLevel);
}

// In the accepted lists, bit 0 of the second byte repeats the first byte, and bit 1 stands for the
// black level errors: 1, 3 sets both flags and 0, 2 only the second. 1, 2 contradicts itself, 2, 2
// has a first byte other than 0 or 1, and a single byte is too short.
INSTANTIATE_TEST_SUITE_P(Lists, StationIgnoreErrors,
                         ::testing::Values(IgnoreCase{true, {1, 1}, 0, true, false},
                                           IgnoreCase{true, {1, 3}, 0, true, true},
                                           IgnoreCase{true, {0, 2}, 0, false, true},
                                           IgnoreCase{true, {0, 0}, 0, false, false},
                                           IgnoreCase{true, {1, 2}, 0x2600, false, false},
                                           IgnoreCase{true, {2, 2}, 0x2600, false, false},
                                           IgnoreCase{true, {1}, 0x2600, false, false},
                                           IgnoreCase{false, {1, 3}, 0x2400, false, false}));

TEST_F(Station, PositionSettingIsOneValueForBufferElevenAndItsSend) {
    Open([](auto& s) { s.positionSetting = 1200; });
    int rc = 0;
    EXPECT_EQ(ReadBuffer(11, 4, rc), Be32Bytes(1200));
    EXPECT_EQ(rc, 0);
    // The send and buffer 11 are two ways to the same value: what one writes, the other shows, and
    // the later write wins.
    ASSERT_EQ(Send(0x80, 11, Be32Bytes(6000)), 0);
    EXPECT_EQ(ReadBuffer(11, 4, rc), Be32Bytes(6000));
    ASSERT_EQ(WriteBuffer(11, Be32Bytes(2400)), 0);
    EXPECT_EQ(ReadBuffer(11, 4, rc), Be32Bytes(2400));
    EXPECT_EQ(Sense(Send(0x80, 11, {1, 2})), 0x2600) << "a position setting is four bytes";
    // The refused send of two bytes has left the value as it was.
    EXPECT_EQ(ReadBuffer(11, 4, rc), Be32Bytes(2400));
}

TEST_F(Station, ScannerWithoutPositionSettingRefusesBufferEleven) {
    Open([](auto& s) { s.positionSettingBuffer = false; });
    int rc = 0;
    ReadBuffer(11, 4, rc);
    EXPECT_EQ(Sense(rc), 0x2400);
    // The one setting closes both ways, the buffer and the send.
    EXPECT_EQ(Sense(Send(0x80, 11, Be32Bytes(1))), 0x2400);
}

// ---------------------------------------------------------------- buffers

TEST_F(Station, ModelSerialTableAndResolutionBuffers) {
    Open([](auto& s) {
        s.modelCodes = {3, 9, 0, 1, 24};
        s.serial = "SER000000007";
    });
    int rc = 0;
    Bytes model = ReadBuffer(14, 255, rc);
    ASSERT_EQ(rc, 0);
    // The byte after the five codes is included to show that nothing follows them directly.
    EXPECT_EQ(Slice(model, 0, 6), Bytes({3, 9, 0, 1, 24, 0}));

    EXPECT_EQ(ReadBuffer(40, 12, rc), Text("SER000000007", 12));
    ASSERT_EQ(WriteBuffer(40, Text("NEW000000001", 12)), 0);
    EXPECT_EQ(Slice(Page(0xC0), 129, 12), Text("NEW000000001", 12)) << "page 0xC0 shows buffer 40";
    ASSERT_EQ(WriteBuffer(41, Text("SECOND", 12)), 0);
    EXPECT_EQ(ReadBuffer(41, 12, rc), Text("SECOND", 12));

    // The table starts with two bytes, the length of an entry and the number of entries; reading
    // only these tells how much to ask for. With no entries yet they are 32 and 0.
    EXPECT_EQ(ReadBuffer(145, 2, rc), Bytes({32, 0}));
    Bytes entry(32);
    // A different value in each byte, so that shifted or swapped bytes show.
    for (std::size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<std::uint8_t>(0x40 + i);
    ASSERT_EQ(WriteBuffer(145, entry), 0);
    Bytes second(32, 0x5A);
    // A second write adds an entry and does not replace the first one.
    ASSERT_EQ(WriteBuffer(145, second), 0);
    // Two bytes of head and two entries: 2 + 2 * 32 = 66. The first entry starts at byte 2, the
    // second at byte 34.
    const Bytes table = ReadBuffer(145, 1 * 32 + 34, rc);
    EXPECT_EQ(Slice(table, 0, 2), Bytes({32, 2}));
    EXPECT_EQ(Slice(table, 2, 32), entry);
    EXPECT_EQ(Slice(table, 34, 32), second);
    EXPECT_EQ(Slice(Page(0xC7), 100, 32), second) << "the newest entry shows on page 0xC7";
    EXPECT_EQ(Sense(WriteBuffer(145, Bytes(31, 1))), 0x2600);

    // Buffer 224 holds the current resolution as a two-byte value, 0x012C being 300 dpi. It takes
    // only resolutions of the scanner's modes, such as 0x04B0 for 1200; 0x01F4 for 500 and 0 are
    // refused and leave the value alone.
    EXPECT_EQ(ReadBuffer(224, 2, rc), Bytes({0x01, 0x2C})) << "the first mode";
    ASSERT_EQ(WriteBuffer(224, {0x04, 0xB0}), 0);
    EXPECT_EQ(ReadBuffer(224, 2, rc), Bytes({0x04, 0xB0}));
    EXPECT_EQ(Sense(WriteBuffer(224, {0x01, 0xF4})), 0x2600) << "500 dpi is no mode";
    EXPECT_EQ(Sense(WriteBuffer(224, {0, 0})), 0x2600);
    EXPECT_EQ(ReadBuffer(224, 2, rc), Bytes({0x04, 0xB0}));
}

// The drive buffers take the offset field as the caller's selector (as the
// scanner wrapper sends it): whatever the selector, the block reads back whole.
TEST_F(Station, DriveBuffersTakeTheOffsetFieldAsASelector) {
    Open();
    const struct {
        int id;
        std::size_t length;
    } buffers[] = {{24, 64}, {25, 48}, {27, 48}, {28, 48}};
    for (const auto& b : buffers) {
        // The selector goes where a byte offset would stand. If the emulator took it as one, a
        // block written with 1 or 3 would read back shifted.
        for (int selector : {0, 1, 3}) {
            SCOPED_TRACE("buffer " + std::to_string(b.id) + ", selector " + std::to_string(selector));
            Bytes block(b.length);
            // The selector goes into the pattern, so the block left by the previous selector
            // cannot pass for the new one.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(selector) + 1);
            ASSERT_EQ(scanWriteBuffer(handle, block.data(), 1, b.id, selector, static_cast<int>(block.size())), 0);
            int rc = 0;
            EXPECT_EQ(ReadBuffer(b.id, static_cast<int>(b.length), rc), block);
            EXPECT_EQ(rc, 0);
            // A block of the wrong length is refused and changes nothing.
            Bytes shorter(b.length - 1, 0xEE);
            EXPECT_EQ(Sense(scanWriteBuffer(handle, shorter.data(), 1, b.id, selector,
                                            static_cast<int>(shorter.size()))),
                      0x2600);
            EXPECT_EQ(ReadBuffer(b.id, static_cast<int>(b.length), rc), block);
        }
    }
}

TEST_F(Station, TwelveZeroBytesToBufferFortyOneClearTheSerialNumber) {
    Open([](auto& s) { s.serial = "ABC12345"; });
    int rc = 0;
    // Writes that do not clear it; buffer 41 keeps what was written.
    for (const Bytes& data : {Text("X", 12), Bytes(11, 0), Bytes(13, 0)}) {
        // Near misses: the right length with one byte set, and all zeros with one byte too few or
        // too many. Only exactly twelve bytes that are all zero clear the number.
        ASSERT_EQ(WriteBuffer(41, data), 0);
        EXPECT_EQ(ReadBuffer(41, static_cast<int>(data.size()), rc), data);
        EXPECT_EQ(ReadBuffer(40, 12, rc), Text("ABC12345", 12)) << data.size() << " bytes";
        EXPECT_EQ(Slice(Page(0xC0), 129, 12), Text("ABC12345", 12));
    }
    ASSERT_EQ(WriteBuffer(41, Bytes(12, 0)), 0);
    EXPECT_EQ(ReadBuffer(40, 12, rc), Bytes(12, 0));
    EXPECT_EQ(Slice(Page(0xC0), 129, 12), Bytes(12, 0)) << "page 0xC0 agrees with buffer 40";
    // A cleared serial number is not locked: buffer 40 still takes a new one.
    ASSERT_EQ(WriteBuffer(40, Text("NEW1", 12)), 0);
    EXPECT_EQ(Slice(Page(0xC0), 129, 12), Text("NEW1", 12));
}

TEST_F(Station, AScannerThatKeepsItsSerialNumberTakesWritesAndKeepsIt) {
    Open([](auto& s) {
        s.serial = "ABC12345";
        // Such a scanner reports both writes as successful and changes nothing, so a caller can
        // tell only by reading the number back.
        s.keepsSerialNumber = true;
    });
    int rc = 0;
    ASSERT_EQ(WriteBuffer(40, Text("NEW1", 12)), 0);
    ASSERT_EQ(WriteBuffer(41, Bytes(12, 0)), 0);
    EXPECT_EQ(ReadBuffer(40, 12, rc), Text("ABC12345", 12));
    EXPECT_EQ(Slice(Page(0xC0), 129, 12), Text("ABC12345", 12));
}

TEST_F(Station, ErasingTheParameterBlocksEmptiesThemAndResetsTheirSetting) {
    Open([](auto& s) { s.parameterBlockSetting = {0x12, 0x34}; });
    // The setting given at the start can be read from the scanner, but it does not count as data
    // sent to it.
    EXPECT_TRUE(emulator().SentData(0, 129, 4).empty()) << "nothing sent yet";
    Bytes r;
    ASSERT_EQ(Read(129, 4, 2, r), 0);
    EXPECT_EQ(r, Bytes({0x12, 0x34}));
    ASSERT_EQ(Send(129, 4, {0x56, 0x78}), 0);
    ASSERT_EQ(Read(129, 4, 2, r), 0);
    EXPECT_EQ(r, Bytes({0x56, 0x78})) << "what was sent is read back";
    // The setting is exactly two bytes; one or three are refused.
    EXPECT_EQ(Sense(Send(129, 4, {1, 2, 3})), 0x2600);
    EXPECT_EQ(Sense(Send(129, 4, {1})), 0x2600);

    // Each block is filled with its own buffer number, so a mix-up of the two would show.
    ASSERT_EQ(WriteBuffer(0x16, Bytes(512, 0x16)), 0);
    ASSERT_EQ(WriteBuffer(0x1A, Bytes(96, 0x1A)), 0);
    int rc = 0;
    // The erase needs test mode as well as a single zero byte. The calls take these conditions one
    // at a time, and the blocks are read after the first refusal to show that it changed nothing.
    EXPECT_NE(Sense(WriteBuffer(63, {0})), 0) << "outside test mode the erase is refused";
    EXPECT_EQ(ReadBuffer(0x16, 512, rc), Bytes(512, 0x16));

    ASSERT_EQ(Diagnostic(0x0001, {}), 0);
    EXPECT_NE(Sense(WriteBuffer(63, {1})), 0) << "only a zero byte erases";
    ASSERT_EQ(WriteBuffer(63, {0}), 0);
    // One erase empties both blocks and also sets the two-byte setting back to zero, which is why
    // a caller has to save that setting beforehand.
    EXPECT_EQ(ReadBuffer(0x16, 512, rc), Bytes(512, 0));
    EXPECT_EQ(ReadBuffer(0x1A, 96, rc), Bytes(96, 0));
    ASSERT_EQ(Read(129, 4, 2, r), 0);
    EXPECT_EQ(r, Bytes({0, 0}));
    ASSERT_EQ(Send(129, 4, {0x56, 0x78}), 0);
    ASSERT_EQ(Read(129, 4, 2, r), 0);
    EXPECT_EQ(r, Bytes({0x56, 0x78})) << "a tool sends the saved setting back";
    EXPECT_EQ(emulator().SentData(0, 129, 4), Bytes({0x56, 0x78}));
}

TEST_F(Station, PendingDiagnosticErrorsAreListedUntilClearErrors) {
    const std::string longText(70, 'L');
    Open([&](auto& s) {
        s.status.diagnosticErrors = {{0x1234, "Lamp failure"}, {0x0007, longText}};
    });
    Bytes head(4, 0);
    ASSERT_EQ(scanReceiveDiagnostic(handle, head.data(), 4), 0);
    // Each entry takes 64 bytes, two for the code and 62 for the text, so two errors make 128. The
    // four bytes of the head are not counted, hence the buffer of 4 + 128 below.
    EXPECT_EQ(head, Bytes({0, 0, 0, 128})) << "the head gives the list's length";
    Bytes list(4 + 128, 0xEE);
    ASSERT_EQ(scanReceiveDiagnostic(handle, list.data(), static_cast<int>(list.size())), 0);
    // The library puts the weightier error first; the entries themselves:
    std::map<int, Bytes> entries;
    // Keyed by the error code, because the order in which the library returns the entries is not
    // the order in which they were set.
    for (std::size_t at = 4; at + 64 <= list.size(); at += 64) entries[Be16(list, at)] = Slice(list, at + 2, 62);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0x1234], Text("Lamp failure", 62));
    EXPECT_EQ(entries[7], Text(longText.substr(0, 61), 62)) << "61 characters and a zero byte";

    ASSERT_EQ(Diagnostic(0x0000, {1}), 0);
    ASSERT_EQ(scanReceiveDiagnostic(handle, head.data(), 4), 0);
    EXPECT_EQ(Be16(head, 2), 128) << "a reboot keeps the errors";

    const std::string clear = "clear errors";
    ASSERT_EQ(Send(0xF0, 0x10, Bytes(clear.begin(), clear.end())), 0);
    ASSERT_EQ(scanReceiveDiagnostic(handle, head.data(), 4), 0);
    EXPECT_EQ(head, Bytes(4, 0));
    // The command removes the errors from the station's status itself, not just from the list that
    // is read.
    EXPECT_TRUE(emulator().GetStationStatus(0).diagnosticErrors.empty());
}

TEST_F(Station, AOneTouchKeyShowsUntilAStatusReadDeliveredIt) {
    Open();
    emulator().PressOneTouchKey(0, 1);
    emulator().PressOneTouchKey(0, 3);
    emulator().PressOneTouchKey(0, 4);  // no such key
    EXPECT_EQ(Status(20)[0], 4) << "a read that ends before byte 29 leaves the keys pending";
    // Key n sets bit n of byte 29: keys 1 and 3 give 0x02 + 0x08 = 0x0A, and key 4 adds nothing.
    EXPECT_EQ(Status()[29], 0x0A);
    EXPECT_EQ(Status()[29], 0) << "the read before delivered them";
}

// The newer error list (READ 0x92/0) of a generation 7 scanner: the total
// length, then code, text length and text per pending error.
TEST_F(Station, NewerErrorListNeedsASecondReadWhenLongAndIsRefusedWhileUnavailable) {
    const std::string longText(300, 'T');
    Open([&](auto& s) {
        s.generation = 7;
        s.status.diagnosticErrors = {{0x1234, "Lamp failure"}, {0x0007, longText}};
    });
    // Each entry has 4 bytes of code and text length before its text: 4 + 12 + 4 + 300 = 320, or
    // 0x0140. This total does not count its own four bytes, so reading everything takes total + 4
    // = 324.
    const std::size_t total = 4 + 12 + 4 + 300;
    Bytes r;
    ASSERT_EQ(Read(0x92, 0, 255, r), 0);
    ASSERT_EQ(r.size(), 255u) << "the first read gets its 255 bytes";
    EXPECT_EQ(Slice(r, 0, 4), Bytes({0, 0, 0x01, 0x40}));
    EXPECT_EQ(Slice(r, 4, 4), Bytes({0x12, 0x34, 0, 12}));
    EXPECT_EQ(Slice(r, 8, 12), Text("Lamp failure", 12));
    // The second entry starts at 4 + 4 + 12 = 20 and its text at 24. The first read of 255 bytes
    // ends within that text, so a caller has to compare the total with what it got and read again.
    EXPECT_EQ(Slice(r, 20, 4), Bytes({0, 7, 0x01, 0x2C}));
    ASSERT_EQ(Read(0x92, 0, static_cast<int>(total + 4), r), 0);
    ASSERT_EQ(r.size(), total + 4);
    EXPECT_EQ(Slice(r, 24, 300), Text(longText, 300));

    emulator().SetErrorListUnavailable(0, true);
    EXPECT_EQ(Sense(Read(0x92, 0, 255, r)), 0xA015);
    emulator().SetErrorListUnavailable(0, false);
    EXPECT_EQ(Read(0x92, 0, 255, r), 0);
}

TEST_F(Station, NewerErrorListIsNoDataTypeOfOlderScanners) {
    Open([](auto& s) { s.generation = 6; });
    Bytes r;
    EXPECT_EQ(Sense(Read(0x92, 0, 255, r)), 0x2400);
}

TEST_F(Station, OneTouchOwnerRecordIsEmptyAtStartAndCarriesTheOwner) {
    Open();
    Bytes r;
    ASSERT_EQ(Read(0x88, 0, 64, r), 0);
    EXPECT_EQ(r, Bytes(64, 0));
    // Takes the current status, changes one field and sets it again, since SetStationStatus
    // replaces the whole status.
    qlnemu::StationStatus s = emulator().GetStationStatus(0);
    s.oneTouchOwner = {"workstation-12345", {1, 2, 3, 4, 5, 6}, "2026-12-31 13:00"};
    emulator().SetStationStatus(0, s);
    ASSERT_EQ(Read(0x88, 0, 64, r), 0);
    EXPECT_EQ(r[0], 0);
    // The record has room for 13 characters of the owner in bytes 1-13. A longer name is cut
    // there, with no terminating zero in the field itself; bytes 14-23 stay zero.
    EXPECT_EQ(Slice(r, 1, 13), Text("workstation-1", 13)) << "13 characters of the owner";
    EXPECT_EQ(Slice(r, 14, 10), Bytes(10, 0));
    EXPECT_EQ(Slice(r, 24, 6), Bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Slice(r, 30, 32), Text("2026-12-31 13:00", 32));
}

TEST_F(Station, ResolutionBufferFollowsTheModeBitsWithoutATable) {
    Open([](auto& s) {
        // Bits 0, 2 and 3. With page 0xC1 shortened, the permitted resolutions follow from these
        // bits: 300, 1200 and 508 dpi, but not 600, whose bit 1 is missing.
        s.dpiModes = 0x0D;
        s.inquiryPageLengths[0xC1] = 139;
    });
    int rc = 0;
    EXPECT_EQ(ReadBuffer(224, 2, rc), Bytes({0x01, 0x2C}));
    EXPECT_EQ(WriteBuffer(224, {0x01, 0xFC}), 0) << "508 dpi of mode bit 3";
    EXPECT_EQ(Sense(WriteBuffer(224, {0x02, 0x58})), 0x2600) << "no 600 dpi mode";
}

// ---------------------------------------------------------------- gamma and levels

TEST_F(Station, GammaAndLevelsAreKeptForTheTest) {
    Open();
    Bytes gamma(3 * 512);
    for (std::size_t i = 0; i < gamma.size(); ++i) gamma[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(Send(3, 0, gamma), 0);
    // Sent data is kept byte for byte under its data type and qualifier, so a neighbouring
    // qualifier that was never sent, as 3 further down, gives an empty result.
    EXPECT_EQ(emulator().SentData(0, 3, 0), gamma);
    const Bytes levels{255, 0, 0, 0, 230, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Send(0xFA, 2, levels), 0);
    EXPECT_EQ(emulator().SentData(0, 0xFA, 2), levels);
    EXPECT_TRUE(emulator().SentData(0, 0xFA, 3).empty());
}

}  // namespace

// ---------------------------------------------------------------- paper keys

// A held key moves the sheet at 2400 units a second (status bytes 2-5); the
// release leaves it where it is; both keys held move nothing; the transport
// text commands hold it the same way.
TEST_F(Station, HeldPaperKeysMoveTheSheetUntilReleased) {
    plat::ScopedManualClock clock(5000);
    Open();
    // Each call sends a real status read, so the position is worked out at the clock's current
    // time. All expectations are relative to start.
    auto position = [&] { return static_cast<std::int32_t>(Be32(Status(), 2)); };
    const std::int32_t start = position();
    // In the four-byte mask, 4 is the forward key and 2 the backward key. Qualifier 0 reports a
    // key pressed, qualifier 1 a key released.
    const Bytes forward{0, 0, 0, 4}, backward{0, 0, 0, 2};
    ASSERT_EQ(Send(0x85, 0, forward), 0);
    clock.clock().Advance(500);
    // Half a second at 2400 units a second is 1200.
    EXPECT_EQ(position(), start + 1200);
    ASSERT_EQ(Send(0x85, 0, backward), 0);  // both held: stands
    clock.clock().Advance(500);
    EXPECT_EQ(position(), start + 1200);
    ASSERT_EQ(Send(0x85, 1, forward), 0);   // backward alone
    clock.clock().Advance(250);
    // Backward alone for 250 ms takes off 600, from 1200 to 600. The half second with both keys
    // held must not be made up for later.
    EXPECT_EQ(position(), start + 600);
    ASSERT_EQ(Send(0x85, 1, backward), 0);
    clock.clock().Advance(1000);
    EXPECT_EQ(position(), start + 600);
    // The emulator logs each key message as its qualifier and mask, in the order received: press
    // 4, press 2, release 4, release 2.
    const auto keys = emulator().GetStationState(0).paperKeys;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1], (std::pair<std::uint16_t, std::uint32_t>{0, 2}));
    EXPECT_EQ(keys[2], (std::pair<std::uint16_t, std::uint32_t>{1, 4}));
    ASSERT_EQ(Send(0x85, 0, {0, 4}), 0) << "a short mask is ignored";
    // The two-byte mask was answered with success but not logged, so the result of the send alone
    // does not show that it was ignored.
    EXPECT_EQ(emulator().GetStationState(0).paperKeys.size(), 4u);

    const std::string go = "go forward", stop = "go stop";
    ASSERT_EQ(Send(0xF0, 0x10, Bytes(go.begin(), go.end())), 0);
    clock.clock().Advance(100);
    ASSERT_EQ(Send(0xF0, 0x10, Bytes(stop.begin(), stop.end())), 0);
    clock.clock().Advance(100);
    // 100 ms forward add 240 to the 600 from before; the 100 ms after "go stop" add nothing.
    EXPECT_EQ(position(), start + 840);
}

// The real sensors (READ 0x85 qualifier 2) answer the script: one value per
// read in the first four bytes, big-endian, the last value repeated; an
// empty entry refuses its read with 0x2400. Without a script they read 0.
TEST_F(Station, RealSensorReadsFollowTheScript) {
    Open();
    Bytes r;
    ASSERT_EQ(Read(0x85, 2, 8, r), 0);
    EXPECT_EQ(r, Bytes(8, 0));
    emulator().SetRealSensorScript(0, {0x20, std::nullopt, 0x12345678, 0});
    // The read made before the script was set does not count.
    EXPECT_EQ(emulator().RealSensorReads(0), 0u);
    ASSERT_EQ(Read(0x85, 2, 8, r), 0);
    EXPECT_EQ(r, (Bytes{0, 0, 0, 0x20, 0, 0, 0, 0}));
    EXPECT_EQ(Sense(Read(0x85, 2, 8, r)), 0x2400);
    ASSERT_EQ(Read(0x85, 2, 8, r), 0);
    EXPECT_EQ(r, (Bytes{0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}));
    // The script is used up, so its last value, 0, is repeated for as many reads as follow.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Read(0x85, 2, 8, r), 0);
        EXPECT_EQ(r, Bytes(8, 0));
    }
    // One value, one refusal, one value and three repeats make six: a refused read counts like any
    // other.
    EXPECT_EQ(emulator().RealSensorReads(0), 6u);
    // The keys' SEND side of the data type is untouched by the script.
    ASSERT_EQ(Send(0x85, 0, {0, 0, 0, 4}), 0);
    EXPECT_EQ(emulator().GetStationState(0).paperKeys.size(), 1u);
    EXPECT_EQ(emulator().RealSensorReads(0), 6u);
}

// ---------------------------------------------------------------- timer station

Bytes DateRecord(std::initializer_list<std::uint16_t> values, std::uint8_t last) {
    Bytes b;
    for (std::uint16_t v : values) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    }
    b.push_back(last);
    return b;
}

TEST_F(Station, TheMinuteClockRunsOnThePlatformClockAndWrapsAtTheWeeksEnd) {
    plat::ScopedManualClock clock(5000);
    // The clock counts the minutes of the week from Monday 00:00. A week has 7 * 1440 = 10080 of
    // them, so 10079 is the last value before it returns to 0.
    Open([](auto& s) { s.clockMinutes = 10079; });  // Sunday 23:59
    Bytes r;
    ASSERT_EQ(Read(0x81, 1, 4, r), 0);
    EXPECT_EQ(Be32(r, 0), 10079u);
    clock.clock().Advance(59999);
    ASSERT_EQ(Read(0x81, 1, 4, r), 0);
    EXPECT_EQ(Be32(r, 0), 10079u) << "a minute not yet over";
    clock.clock().Advance(1);
    ASSERT_EQ(Read(0x81, 1, 4, r), 0);
    EXPECT_EQ(Be32(r, 0), 0u) << "Monday 00:00";
    // A SEND sets it; it runs on from there, and SentData keeps what came.
    ASSERT_EQ(Send(0x81, 1, Be32Bytes(3495)), 0);
    // Five and a half minutes add only the five full ones: 3495 + 5 = 3500.
    clock.clock().Advance(5 * 60000 + 30000);
    ASSERT_EQ(Read(0x81, 1, 4, r), 0);
    EXPECT_EQ(Be32(r, 0), 3500u);
    EXPECT_EQ(emulator().SentData(0, 0x81, 1), Be32Bytes(3495));
    EXPECT_EQ(emulator().ClockMinutesNow(0), 3500u);
    // A test moves it, as a scanner's clock drifts.
    emulator().SetClockMinutes(0, 42);
    ASSERT_EQ(Read(0x81, 1, 4, r), 0);
    EXPECT_EQ(Be32(r, 0), 42u);
    // Moving the clock from the test is no send, so the last value the library sent is still 3495.
    EXPECT_EQ(emulator().SentData(0, 0x81, 1), Be32Bytes(3495));
}

TEST_F(Station, AClockThatIgnoresWritesAndClocksThatStandStill) {
    plat::ScopedManualClock clock(5000);
    Open([](auto& s) {
        s.clockMinutes = 100;
        s.clocksRun = false;
    });
    // Starts from the current faults, so that setting them back changes only the one field.
    qlnemu::Faults f = emulator().GetFaults(0);
    f.clockIgnoresWrites = true;
    emulator().SetFaults(0, f);
    ASSERT_EQ(Send(0x81, 1, Be32Bytes(3000)), 0);
    clock.clock().Advance(600000);
    Bytes r;
    ASSERT_EQ(Read(0x81, 1, 4, r), 0);
    // One value proves both settings: a clock that took the write would show at least 3000, and
    // one that ran would show 110 after the ten minutes. The ignored send is still recorded.
    EXPECT_EQ(Be32(r, 0), 100u);
    EXPECT_EQ(emulator().SentData(0, 0x81, 1), Be32Bytes(3000));
}

struct DateCase {
    const char* name;
    // Year, month, day, hour, minute, second and clock mode: 0 for the 24-hour clock, 1 and 2 for
    // the two halves of the day on the 12-hour clock.
    std::array<std::uint16_t, 7> start;
    std::uint64_t advanceMs;
    std::array<std::uint16_t, 7> after;
};

class StationDateClock : public Station, public ::testing::WithParamInterface<DateCase> {};

TEST_P(StationDateClock, RunsOnFromItsStartValue) {
    const DateCase& c = GetParam();
    plat::ScopedManualClock clock(5000);
    Open([&](auto& s) { s.dateTime = c.start; });
    clock.clock().Advance(c.advanceMs);
    Bytes r;
    ASSERT_EQ(Read(0x81, 6, 15, r), 0);
    ASSERT_EQ(r.size(), 15u);
    // Value i stands at byte 2 * i, which leaves byte 14 for the mark that the clock was set.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(Be16(r, 2 * i), c.after[i]) << c.name << " value " << i;
    EXPECT_EQ(r[14], 0) << "never set";
}

// On the 12-hour clock the noon hour is hour 12 of half 1, so 12:59:59 goes on to 1:00:00 of half
// 2, and 11:59 of half 2 to hour 0 of half 1 on the next day. 2028 is a leap year, hence 29
// February. A date that does not exist, or year 65535, stays as it is instead of being corrected.
INSTANTIATE_TEST_SUITE_P(
    Dates, StationDateClock,
    ::testing::Values(
        DateCase{"24-hour clock over the year's end", {2026, 12, 31, 23, 59, 30, 0}, 45000, {2027, 1, 1, 0, 0, 15, 0}},
        DateCase{"12-hour clock into the afternoon", {2026, 6, 30, 12, 59, 59, 1}, 1000, {2026, 6, 30, 1, 0, 0, 2}},
        DateCase{"afternoon into the next morning", {2028, 2, 28, 11, 59, 0, 2}, 60000, {2028, 2, 29, 0, 0, 0, 1}},
        DateCase{"month 13 stands still", {2026, 13, 1, 10, 0, 0, 0}, 90000, {2026, 13, 1, 10, 0, 0, 0}},
        DateCase{"31 April stands still", {2026, 4, 31, 10, 0, 0, 0}, 90000, {2026, 4, 31, 10, 0, 0, 0}},
        DateCase{"year 65535 stands still", {65535, 1, 1, 0, 0, 0, 0}, 90000, {65535, 1, 1, 0, 0, 0, 0}}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Turns the readable name into a valid test name by replacing all other characters with
        // underscores; two names must therefore differ in more than their punctuation.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Station, TheDateClockIsMarkedSetByItsFirstSendAndRunsOnFromIt) {
    plat::ScopedManualClock clock(5000);
    Open();
    // The last byte is sent as 0 and comes back as 1: the scanner sets this mark itself when it
    // takes the send.
    const Bytes sent = DateRecord({2027, 3, 4, 5, 6, 7, 0}, 0);
    ASSERT_EQ(Send(0x81, 6, sent), 0);
    EXPECT_EQ(emulator().SentData(0, 0x81, 6), sent);
    clock.clock().Advance(3000);
    Bytes r;
    ASSERT_EQ(Read(0x81, 6, 15, r), 0);
    EXPECT_EQ(r, DateRecord({2027, 3, 4, 5, 6, 10, 0}, 1));
    // The last argument clears the mark again, so a test can bring back a clock that was never
    // set.
    emulator().SetDateTime(0, {2026, 1, 2, 3, 4, 5, 0}, false);
    ASSERT_EQ(Read(0x81, 6, 15, r), 0);
    EXPECT_EQ(r, DateRecord({2026, 1, 2, 3, 4, 5, 0}, 0));
}

TEST_F(Station, TheWeeklyTimerIsKeptAsSentAndItsFaultsAnswerAsAsked) {
    Open([](auto& s) { s.weeklyTimerFlags = 3; });
    Bytes r;
    ASSERT_EQ(Read(0x81, 2, 59, r), 0);
    ASSERT_EQ(r.size(), 59u);
    EXPECT_EQ(r[0], 59);
    EXPECT_EQ(r[1], 3);
    // Fourteen four-byte entries start at byte 2, two for each day from Monday on. The top bit
    // marks an entry in use; the rest is the minute of the week, so 8 * 60 = 480 is Monday 08:00
    // and 4 * 1440 + 1080 is Friday 18:00. An unused entry is 0.
    EXPECT_EQ(Be32(r, 2), 0x80000000u | 480);                // Monday 08:00, in use
    EXPECT_EQ(Be32(r, 38), 0x80000000u | (4 * 1440 + 1080));  // Friday 18:00
    EXPECT_EQ(Be32(r, 54), 0u);                               // Sunday unused
    EXPECT_EQ(r[58], 15);

    // After a SEND, the next read differs once (the last entry a minute on).
    qlnemu::Faults f = emulator().GetFaults(0);
    // The number of reads that are to differ after a send; with 1, the second read is correct
    // again.
    f.weeklyTimerReadBackDiffers = 1;
    emulator().SetFaults(0, f);
    Bytes block(59, 0);
    block[0] = 59;
    block[1] = 1;
    const Bytes entry = Be32Bytes(6 * 1440 + 600);
    std::copy(entry.begin(), entry.end(), block.begin() + 54);
    block[58] = 15;
    ASSERT_EQ(Send(0x81, 2, block), 0);
    ASSERT_EQ(Read(0x81, 2, 59, r), 0);
    // The altered read shows 601 where 600 was sent. Only the answer differs: the next read
    // returns the block unchanged, and SentData has it as it was sent.
    EXPECT_EQ(Be32(r, 54), 6u * 1440 + 601);
    ASSERT_EQ(Read(0x81, 2, 59, r), 0);
    EXPECT_EQ(r, block);
    EXPECT_EQ(emulator().SentData(0, 0x81, 2), block);

    // A scanner that cannot report its timers.
    f.weeklyTimerReadSense = 0x3A00;
    emulator().SetFaults(0, f);
    EXPECT_EQ(Sense(Read(0x81, 2, 59, r)), 0x3A00);
}

TEST_F(Station, AScannerHoldsTheWeeklyTimerItWasGivenByteForByte) {
    Bytes invalid(59, 0x7F);
    // A length byte of 58 on a block of 59, with 0x7F everywhere else. The settings' block is
    // handed out without being checked or corrected, so a test can present a scanner that holds a
    // bad timer.
    invalid[0] = 58;
    Open([&](auto& s) { s.weeklyTimerBlock = invalid; });
    Bytes r;
    ASSERT_EQ(Read(0x81, 2, 59, r), 0);
    EXPECT_EQ(r, invalid);
}

TEST_F(Station, TheLampCounterResetClearsTheLightOnTimeAndIsCounted) {
    // With the clock standing still, no light-on time can be added between the reset and the read,
    // so the counter must be exactly 0.
    plat::ScopedManualClock clock(5000);
    Open([](auto& s) { s.usage.lightOnSeconds = 7200; });
    Bytes r;
    // 125 bytes of the statistics record are enough here, as the light-on time stands in bytes
    // 21-24.
    ASSERT_EQ(Read(0x82, 0, 125, r), 0);
    EXPECT_EQ(Be32(r, 21), 7200u);
    ASSERT_EQ(Send(0xF1, 0, {4}), 0);
    ASSERT_EQ(Read(0x82, 0, 125, r), 0);
    EXPECT_EQ(Be32(r, 21), 0u);
    EXPECT_EQ(emulator().GetStationState(0).lampCounterResets, 1u);
}
