// A test station's own basic calibration, driven through its command areas:
// the start with the reference bytes, the states and paper status while it
// runs on the platform clock, the values it stores against the model's
// truth, the stop, a reboot, pending diagnostic errors and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/light_profiles.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"

using namespace qlnemu;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reply bytes 22 and 23 joined: sense code 0x26 and qualifier 0x00 give 0x2600, the standard SCSI
// answer for an invalid field in the parameter list.
constexpr std::uint16_t kInvalidFieldInList = 0x2600;
// A valid list has six bytes; lists of 0, 5 and 7 bytes are refused in the last test. The first
// three values come back as rgb in the check of buffer 58, so the two places must change together.
const Bytes kReferences{221, 220, 210, 8, 8, 9};

struct Answer {
    std::uint8_t status = 0;
    std::uint16_t sense = 0;
    Bytes data;
};

class Station {
public:
    // A null status leaves the one in the settings; a given one is set after the preset, so it
    // wins. Noise is off because the stored values are compared for equality.
    explicit Station(const StationStatus* status = nullptr, const std::string& preset = "ccd")
    {
        ScannerSettings s;
        s.serial = "INTCAL000001";
        s.optics.noise = false;
        EXPECT_TRUE(ApplyOpticsPreset(preset, s));
        if (status)
            s.status = *status;
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }

    // Plays both phases of a command. Begin judges the area and may return data at once. Finish
    // runs only when the plan expects data and the status so far is 0, and its status and sense
    // then replace the first ones, so a command refused in Begin never gets its data.
    Answer Run(std::array<std::uint8_t, 16> area, const Bytes& data = {})
    {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, area);
        Answer a;
        a.status = p.first[9];
        a.sense = static_cast<std::uint16_t>(p.first[22] << 8 | p.first[23]);
        a.data = p.dataIn;
        if (p.expectData && a.status == 0) {
            CommandLogEntry log;
            const StatusReply r = scanner->Finish(who, area, data, log);
            a.status = r[9];
            a.sense = static_cast<std::uint16_t>(r[22] << 8 | r[23]);
        }
        return a;
    }
    // Big-endian: 100 becomes 0, 0, 100 and 0x012345 becomes 01 23 45. Bits above the 24th are
    // dropped.
    static void Put24(std::array<std::uint8_t, 16>& a, std::size_t at, std::uint32_t v)
    {
        a[at] = static_cast<std::uint8_t>(v >> 16);
        a[at + 1] = static_cast<std::uint8_t>(v >> 8);
        a[at + 2] = static_cast<std::uint8_t>(v);
    }
    // The length in bytes 6 to 8 comes from the data itself, so a bad list is refused for its own
    // size and not for a mismatch with the area.
    Answer Send(std::uint8_t type, std::uint16_t qualifier, const Bytes& data)
    {
        std::array<std::uint8_t, 16> a{0x2A, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8),
                                       static_cast<std::uint8_t>(qualifier)};
        Put24(a, 6, static_cast<std::uint32_t>(data.size()));
        return Run(a, data);
    }
    Answer Read(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length)
    {
        std::array<std::uint8_t, 16> a{0x28, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8),
                                       static_cast<std::uint8_t>(qualifier)};
        Put24(a, 6, length);
        return Run(a);
    }
    // The offset sits in bytes 3 to 5 and the length in bytes 6 to 8, which lets the profile check
    // read one part at its own address.
    Answer ReadBuffer(std::uint8_t id, std::uint32_t offset, std::uint32_t length)
    {
        std::array<std::uint8_t, 16> a{0x3C, 0x01, id};
        Put24(a, 3, offset);
        Put24(a, 6, length);
        return Run(a);
    }
    // Status bytes 0 and 1.
    std::pair<int, int> StateAndPaper()
    {
        // The at() calls below throw on a reply of fewer than two bytes, so a short answer fails
        // the test and nothing is read past the data.
        const Answer a = Read(0x80, 0, 28);
        EXPECT_EQ(a.status, 0);
        return {a.data.at(0), a.data.at(1)};
    }
    // Byte 4 of the area is the length of the five data bytes sent with it; change both together.
    Answer WarmReboot()
    {
        std::array<std::uint8_t, 16> a{0x1D, 0, 0, 0, 5};
        return Run(a, {0x00, 0x00, 0x00, 0x01, 0x01});
    }

    std::unique_ptr<CEmulatedScanner> scanner;
};

class InternalCalibrationStation : public ::testing::Test {
protected:
    // As a fixture member the manual clock is in place before a test body builds its Station and
    // outlives it.
    plat::ScopedManualClock m_clock;
};

TEST_F(InternalCalibrationStation, RunsForItsTimeThenHoldsTheTruthsValues)
{
    Station st;
    const auto model = st.scanner->OpticalModel();
    ASSERT_TRUE(model);
    const int cameras = model->Config().cameras;
    const int dpi = model->Config().opticalDpi;
    // 32 bytes per camera: four channels, two pixel halves each, and a 16-bit offset and a 16-bit
    // gain per half, so 4 * 2 * 4.
    const Bytes before = st.ReadBuffer(56, 0, static_cast<std::uint32_t>(32 * cameras)).data;
    const auto [state0, paper0] = st.StateAndPaper();
    EXPECT_EQ(state0, 4);

    ASSERT_EQ(st.Send(0xFD, 36, kReferences).status, 0);
    EXPECT_EQ(st.scanner->GetStationState().internalCalibrationsStarted, 1u);
    EXPECT_EQ(st.StateAndPaper(), std::make_pair(0x09, 0x25));
    // Stops one unit short of the end: at 29999 the run still shows its state, and the single unit
    // added further down makes 30000 and ends it.
    m_clock.clock().Advance(29999);
    EXPECT_EQ(st.StateAndPaper(), std::make_pair(0x09, 0x25));
    EXPECT_EQ(st.ReadBuffer(56, 0, static_cast<std::uint32_t>(32 * cameras)).data, before) << "nothing before the end";
    m_clock.clock().Advance(1);
    EXPECT_EQ(st.StateAndPaper(), std::make_pair(4, paper0));
    const StationState done = st.scanner->GetStationState();
    EXPECT_EQ(done.internalCalibrationsStored, 1u);
    EXPECT_FALSE(done.internalCalibrationRunning);

    // Buffer 56: per camera the colour blocks, then the grey blocks; even
    // and odd entries alike.
    const Bytes block = st.ReadBuffer(56, 0, static_cast<std::uint32_t>(32 * cameras)).data;
    ASSERT_EQ(block.size(), static_cast<std::size_t>(32 * cameras));
    const optics::SensorState sensor = st.scanner->OpticalState();
    auto be16 = [&](std::size_t at) { return block[at] << 8 | block[at + 1]; };
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "camera " << c << " channel " << k);
            const optics::GainOffset ideal = model->IdealGainOffset(sensor, c, k, dpi, 15, 225);
            // With 4 cameras, channel 2 of camera 1 sits at (3 + 2) * 8 = 40 and its grey at (12 +
            // 1) * 8 = 104.
            const std::size_t at = k < 3 ? static_cast<std::size_t>((3 * c + k) * 8)
                                         : static_cast<std::size_t>((3 * cameras + c) * 8);
            EXPECT_EQ(be16(at), ideal.offset);
            EXPECT_EQ(be16(at + 2), ideal.gain);
            EXPECT_EQ(be16(at + 4), ideal.offset);
            EXPECT_EQ(be16(at + 6), ideal.gain);
        }
    // If the table had held the ideal values from the start, neither the comparison during the run
    // nor the loop above would show that anything was stored.
    EXPECT_NE(block, before);

    // Buffer 58: the truth's encoding for the references sent.
    optics::PerPixel offsets, whites;
    optics::TruthLevels(*model, sensor, dpi, offsets, whites);
    const double rgb[3] = {221, 220, 210};
    // The preset's format: 16-bit offsets (page 0xC6 byte 47 = 1), 8-bit levels.
    optics::ProfileFormat format;
    const optics::ProfileParts parts =
        optics::EncodeProfiles(offsets, whites, cameras, format, optics::WhiteReferences(rgb));
    // An empty map would let the loop below pass without a single comparison.
    ASSERT_FALSE(parts.empty());
    for (const auto& [address, part] : parts) {
        SCOPED_TRACE(address);
        EXPECT_EQ(st.ReadBuffer(58, address, static_cast<std::uint32_t>(part.size())).data, part);
    }
}

TEST_F(InternalCalibrationStation, StopActsInStates6And8Only)
{
    struct Case {
        const char* name;
        std::vector<StateStep> states;
        bool stops;
    };
    // The stop is sent at 2000. In the third case the 0x09 step ended at 1000, so state 0x06 is
    // current and the stop acts; in the first case 0x09 still has 28000 to go and the run
    // continues.
    const Case cases[] = {
        {"state 0x09", {{0x09, 0, 30000}}, false},
        {"state 8", {{0x08, 0, 30000}}, true},
        {"state 6 after 0x09", {{0x09, 0, 1000}, {0x06, 0, 30000}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationStatus status;
        status.internalCalibrationStates = c.states;
        Station st(&status);
        ASSERT_EQ(st.Send(0xFD, 36, kReferences).status, 0);
        m_clock.clock().Advance(2000);
        // The stop is answered with status 0 whether it acts or not, so only the counters and the
        // state tell the cases apart.
        ASSERT_EQ(st.Send(0xFD, 33, {}).status, 0);
        const StationState s = st.scanner->GetStationState();
        EXPECT_EQ(s.internalCalibrationsStopped, c.stops ? 1u : 0u);
        EXPECT_EQ(s.internalCalibrationRunning, !c.stops);
        if (c.stops) {
            EXPECT_EQ(st.StateAndPaper().first, 4);
            EXPECT_NE(st.StateAndPaper().second, 0x25);
        }
        // 2000 + 40000 lies past the longest sequence, 1000 + 30000. A run left alone has stored
        // once by then, and a stopped one must not store late.
        m_clock.clock().Advance(40000);
        EXPECT_EQ(st.scanner->GetStationState().internalCalibrationsStored, c.stops ? 0u : 1u);
    }
}

TEST_F(InternalCalibrationStation, EndsWithoutValuesOnPendingErrorsOrAReboot)
{
    StationStatus status;
    // A pending error does not keep the run from starting; it takes its usual time and returns to
    // state 4, but stores nothing.
    status.diagnosticErrors = {{0x0123, "Gain calibration failed"}};
    {
        Station st(&status);
        ASSERT_EQ(st.Send(0xFD, 36, kReferences).status, 0);
        m_clock.clock().Advance(30000);
        EXPECT_EQ(st.StateAndPaper().first, 4);
        EXPECT_EQ(st.scanner->GetStationState().internalCalibrationsStored, 0u);
        // The list is served as before.
        std::array<std::uint8_t, 16> head{0x1C, 0, 0, 0, 4};
        EXPECT_EQ(st.Run(head).data, (Bytes{0, 0, 0, 64}));
    }
    Station st;
    ASSERT_EQ(st.Send(0xFD, 36, kReferences).status, 0);
    ASSERT_EQ(st.WarmReboot().status, 0);
    // Twice the normal run of 30000, so a run that had survived the reboot would have stored its
    // values by now.
    m_clock.clock().Advance(60000);
    const StationState s = st.scanner->GetStationState();
    EXPECT_FALSE(s.internalCalibrationRunning);
    EXPECT_EQ(s.internalCalibrationsStored, 0u);
    EXPECT_NE(st.StateAndPaper().second, 0x25);
}

TEST_F(InternalCalibrationStation, ReferencesOnlyAndBadInput)
{
    Station st;
    // Qualifier 38 takes the same six bytes as 36 but starts no run: the state stays 4 and the
    // counter 0.
    ASSERT_EQ(st.Send(0xFD, 38, kReferences).status, 0);
    EXPECT_EQ(st.StateAndPaper().first, 4);
    EXPECT_EQ(st.scanner->GetStationState().internalCalibrationsStarted, 0u);
    // The sizes 0, 5 and 7 lie around the valid six. The parentheses in Bytes(7, 1) matter: they
    // give seven bytes of 1, where braces would give the two bytes 7 and 1.
    for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3, 4, 5}, Bytes(7, 1)})
        for (std::uint16_t q : {36, 38}) {
            const Answer a = st.Send(0xFD, q, bad);
            EXPECT_EQ(a.status, 2);
            EXPECT_EQ(a.sense, kInvalidFieldInList);
        }
    EXPECT_EQ(st.scanner->GetStationState().internalCalibrationsStarted, 0u);
    // A stop with nothing running is taken.
    EXPECT_EQ(st.Send(0xFD, 33, {}).status, 0);
    // A second start while one runs changes nothing.
    ASSERT_EQ(st.Send(0xFD, 36, kReferences).status, 0);
    m_clock.clock().Advance(10000);
    ASSERT_EQ(st.Send(0xFD, 36, kReferences).status, 0);
    // 10000 + 20000 ends the run counted from the first start. Had the second start begun it anew,
    // only 20000 would have passed and the state would still be 0x09.
    m_clock.clock().Advance(20000);
    EXPECT_EQ(st.StateAndPaper().first, 4);
    EXPECT_EQ(st.scanner->GetStationState().internalCalibrationsStarted, 1u);
}

}  // namespace
