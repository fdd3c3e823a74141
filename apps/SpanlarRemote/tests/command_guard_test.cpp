// The guards of the stored calibration and the firmware: every WRITE BUFFER
// mode, the buffers that hold stored calibration, and every control command
// of the special flash, each with its verdict under the default settings and
// under each setting that lets remote peers through.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "remote/command_guard.h"

namespace {

using namespace qln::remote;

using Block = std::array<uint8_t, kCommandBlockLength>;

Block WriteBuffer(uint8_t mode, uint8_t id, uint16_t length) {
    return Block{0x3B, mode, id, 0, 0, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

ServerSafety Settings(bool firmware, bool calibration) {
    ServerSafety s;
    s.allowFirmwareWrite = firmware;
    s.allowCalibrationErase = calibration;
    return s;
}

// What a remote peer gets under (defaults, firmware allowed, calibration allowed).
struct Verdicts {
    bool defaults, firmwareAllowed, calibrationAllowed;
};
constexpr Verdicts kPass{true, true, true};
constexpr Verdicts kFirmware{false, true, false};
constexpr Verdicts kCalibration{false, false, true};

void ExpectVerdicts(const Verdicts& v, auto&& passes, const std::string& what) {
    EXPECT_EQ(passes(Settings(false, false)), v.defaults) << what << " with the defaults";
    EXPECT_EQ(passes(Settings(true, false)), v.firmwareAllowed) << what << " with AllowRemoteFirmwareWrite=1";
    EXPECT_EQ(passes(Settings(false, true)), v.calibrationAllowed) << what << " with AllowRemoteCalibrationErase=1";
}

// Every mode the five-bit field can carry, to an ordinary buffer: the scanner
// keeps the low three bits, so 0x0C-0x0F, 0x14-0x17 and 0x1C-0x1F are
// microcode downloads as 4-7 are.
TEST(RemoteCommandGuard, EveryWriteBufferModeByWhatTheScannerMakesOfIt) {
    const Verdicts modes[32] = {
        kPass,     kPass,     kPass,     kPass,     kFirmware, kFirmware, kFirmware, kFirmware,  // 0x00-0x07
        kPass,     kPass,     kPass,     kPass,     kFirmware, kFirmware, kFirmware, kFirmware,  // 0x08-0x0F
        kPass,     kPass,     kPass,     kPass,     kFirmware, kFirmware, kFirmware, kFirmware,  // 0x10-0x17
        kPass,     kPass,     kPass,     kPass,     kFirmware, kFirmware, kFirmware, kFirmware,  // 0x18-0x1F
    };
    for (int mode = 0; mode < 32; ++mode) {
        for (const uint8_t high : {uint8_t{0x00}, uint8_t{0xE0}}) {  // the old logical unit bits change nothing
            const Block b = WriteBuffer(static_cast<uint8_t>(mode | high), 0x20, 4);
            ExpectVerdicts(modes[mode], [&](const ServerSafety& s) { return !GuardRefusesBlock(b, s); },
                           "mode " + std::to_string(mode | high));
        }
    }
}

// The buffers of the stored calibration and of the adjustments kept with it,
// in every data mode; the microcode modes need the firmware setting whatever
// the buffer.
TEST(RemoteCommandGuard, BuffersOfTheStoredCalibration) {
    struct Case {
        uint8_t id;
        Verdicts verdicts;
        const char* what;
    };
    const Case cases[] = {
        {0x3F, kCalibration, "erase the stored calibration"},
        {0xA1, kCalibration, "an area's data through the staging RAM"},
        {0xB0, kCalibration, "area 0 written directly"},
        {0xB3, kCalibration, "area 3 written directly"},
        {0xBF, kCalibration, "area 15 (the headers) written directly"},
        {0x16, kCalibration, "parameter memory block 0"},
        {0x1A, kCalibration, "parameter memory block 1"},
        {0x00, kCalibration, "Y scaling (saved with the calibration)"},
        {0x03, kCalibration, "X scaling (saved with the calibration)"},
        {0x07, kCalibration, "the stored colour matrices"},
        {0x08, kCalibration, "paper edge adjustment"},
        {0x48, kCalibration, "paper edge adjustment without flash"},
        {0x38, kCalibration, "analogue gain and offset"},
        {0x04, kPass, "the working colour matrices"},
        {0x09, kPass, "next to the paper edge buffer"},
        {0x37, kPass, "next to the analogue gain and offset"},
        {0x39, kPass, "after the analogue gain and offset"},
        {0x47, kPass, "before the paper edge buffer without flash"},
        {0xA2, kPass, "camera mode"},
        {0xEB, kPass, "item list"},
        {0x20, kPass, "ordinary buffer"},
        {0xC0, kPass, "past the direct area buffers"},
        {0xAF, kPass, "before the direct area buffers"},
    };
    for (const Case& k : cases) {
        for (const uint8_t mode : {0, 1, 2, 3, 9}) {
            const Block b = WriteBuffer(mode, k.id, 1);
            ExpectVerdicts(k.verdicts, [&](const ServerSafety& s) { return !GuardRefusesBlock(b, s); },
                           std::string(k.what) + " in mode " + std::to_string(mode));
        }
        const Block microcode = WriteBuffer(0x0F, k.id, 1);
        ExpectVerdicts(kFirmware, [&](const ServerSafety& s) { return !GuardRefusesBlock(microcode, s); },
                       std::string(k.what) + " in mode 0x0F");
    }
}

// WRITE BUFFER to the special flash's control buffer: the block passes, the
// control command in the data decides.
TEST(RemoteCommandGuard, EverySpecialFlashControlCommand) {
    struct Case {
        std::vector<uint8_t> data;
        Verdicts verdicts;
        const char* what;
    };
    const Case cases[] = {
        {{1}, kCalibration, "prepare a write into the staging RAM"},
        {{1, 2}, kCalibration, "prepare a write of area 2"},
        {{2, 1}, kCalibration, "copy the staging RAM into area 1"},
        {{2}, kCalibration, "submit the prepared writes"},
        {{3, 0}, kPass, "copy area 0 into the staging RAM (a read)"},
        {{4}, kPass, "free the staging RAM"},
        {{5, 0}, kCalibration, "erase area 0"},
        {{7, 1}, kCalibration, "erase area 1 asynchronously"},
        {{6, 1, 3}, kCalibration, "erase the list of area 3"},
        {{6, 2, 0, 2}, kCalibration, "erase the list of areas 0 and 2"},
        {{8, 4, 0, 1, 2, 3}, kCalibration, "erase a list asynchronously"},
        {{0}, kCalibration, "command 0, not in the command set"},
        {{9, 0}, kCalibration, "command 9, not in the command set"},
        {{0xFF}, kCalibration, "command 255, not in the command set"},
        {{}, kCalibration, "no command at all"},
    };
    for (const Case& k : cases) {
        for (const uint8_t mode : {1, 9}) {
            const Block b = WriteBuffer(mode, 0xA0, static_cast<uint16_t>(k.data.size()));
            for (const ServerSafety& s : {Settings(false, false), Settings(true, true)})
                EXPECT_FALSE(GuardRefusesBlock(b, s)) << k.what << ": the block alone cannot tell";
            ExpectVerdicts(k.verdicts, [&](const ServerSafety& s) { return !GuardRefusesData(b, k.data, s); },
                           k.what);
        }
        const Block microcode = WriteBuffer(0x0E, 0xA0, static_cast<uint16_t>(k.data.size()));
        ExpectVerdicts(kFirmware, [&](const ServerSafety& s) { return !GuardRefusesBlock(microcode, s); },
                       std::string(k.what) + " in mode 0x0E");
    }
    // The same bytes to any other buffer are no control command.
    const std::vector<uint8_t> erase{5, 0};
    EXPECT_FALSE(GuardRefusesData(WriteBuffer(1, 0x20, 2), erase, Settings(false, false)));
}

// SEND of the special flash's time stamp stores it with the calibration;
// reading it and other SENDs pass.
TEST(RemoteCommandGuard, SendOfTheSpecialFlashTimeStamp) {
    struct Case {
        uint8_t dataType;
        uint16_t qualifier;
        Verdicts verdicts;
    };
    const Case cases[] = {
        {0xFD, 0x22, kCalibration},
        {0xFD, 0x05, kPass},
        {0x80, 0x22, kPass},
        {0x85, 0x00, kPass},
    };
    for (const Case& k : cases) {
        const Block b{0x2A, 0, k.dataType, 0, static_cast<uint8_t>(k.qualifier >> 8), static_cast<uint8_t>(k.qualifier),
                      0, 0, 32};
        ExpectVerdicts(k.verdicts, [&](const ServerSafety& s) { return !GuardRefusesBlock(b, s); },
                       "SEND " + std::to_string(k.dataType) + "/" + std::to_string(k.qualifier));
        EXPECT_EQ(DecideCommand(b, Settings(false, false)).kind == CommandDecision::Refuse, !k.verdicts.defaults);
    }
}

}  // namespace
