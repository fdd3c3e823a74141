// The guards of the stored calibration and the firmware.
#include "remote/command_guard.h"

namespace qln::remote {

namespace {

constexpr uint8_t kOpSend = 0x2A, kOpWriteBuffer = 0x3B;

// Buffers whose writes land in the stored calibration.
constexpr uint8_t kEraseCalibration = 0x3F;  // erases it before a restore
constexpr uint8_t kFlashControl = 0xA0;      // the special flash's control commands
constexpr uint8_t kFlashStaging = 0xA1;      // an area's data on its way in (straight into the area on flash files)
constexpr uint8_t kFlashDirectFirst = 0xB0, kFlashDirectLast = 0xBF;  // an area's data, written directly
constexpr uint8_t kParameterBlock0 = 0x16, kParameterBlock1 = 0x1A;   // the parameter memory blocks

// Adjustments that the scanner (or the library's pipeline in front of it)
// keeps with its calibration: a remote peer writing them changes every later
// scan of every user as a calibration would.
constexpr uint8_t kYScaling = 0x00;          // saved into area 2
constexpr uint8_t kXScaling = 0x03;          // saved into area 2
constexpr uint8_t kColourMatrixStored = 0x07;
constexpr uint8_t kPaperEdge = 0x08, kPaperEdgeNoFlash = 0x48;
constexpr uint8_t kAnalogueGainOffset = 0x38;

bool IsStoredAdjustment(uint8_t bufferId) {
    switch (bufferId) {
    case kYScaling:
    case kXScaling:
    case kColourMatrixStored:
    case kPaperEdge:
    case kPaperEdgeNoFlash:
    case kAnalogueGainOffset:
        return true;
    default:
        return false;
    }
}

// SEND of the special flash's time stamp.
constexpr uint8_t kStampDataType = 0xFD;
constexpr uint16_t kStampStoreQualifier = 0x22;

}  // namespace

CommandEffect WriteBufferEffect(uint8_t mode, uint8_t bufferId) {
    // The library and the scanner keep only the low three bits of the mode:
    // 4-7 download microcode (with or without offsets, saved or not).
    if ((mode & 0x07) >= 4)
        return CommandEffect::WritesFirmware;
    if (bufferId == kFlashControl)
        return CommandEffect::DecidedByData;
    if (bufferId == kEraseCalibration || bufferId == kFlashStaging || bufferId == kParameterBlock0 ||
        bufferId == kParameterBlock1 || (bufferId >= kFlashDirectFirst && bufferId <= kFlashDirectLast) ||
        IsStoredAdjustment(bufferId))
        return CommandEffect::ChangesCalibration;
    return CommandEffect::None;
}

CommandEffect SpecialFlashCommandEffect(std::span<const uint8_t> data) {
    if (data.empty())
        return CommandEffect::ChangesCalibration;
    switch (data[0]) {
    case 3:  // copy an area into the staging RAM (a read)
    case 4:  // free the staging RAM
        return CommandEffect::None;
    case 1:  // prepare a write (of an area)
    case 2:  // copy the staging RAM into an area, or submit the prepared writes
    case 5:  // erase an area
    case 7:  // erase an area, asynchronously
    case 6:  // erase a list of areas
    case 8:  // erase a list of areas, asynchronously
    default:
        return CommandEffect::ChangesCalibration;
    }
}

CommandEffect CommandBlockEffect(std::span<const uint8_t, kCommandBlockLength> b) {
    switch (b[0]) {
    case kOpWriteBuffer:
        return WriteBufferEffect(b[1], b[2]);
    case kOpSend: {
        const uint16_t qualifier = static_cast<uint16_t>((b[4] << 8) | b[5]);
        return b[2] == kStampDataType && qualifier == kStampStoreQualifier ? CommandEffect::ChangesCalibration
                                                                           : CommandEffect::None;
    }
    default:
        return CommandEffect::None;
    }
}

bool RemotePeerMay(CommandEffect effect, const ServerSafety& safety) {
    switch (effect) {
    case CommandEffect::WritesFirmware:
        return safety.allowFirmwareWrite;
    case CommandEffect::ChangesCalibration:
        return safety.allowCalibrationErase;
    case CommandEffect::None:
    case CommandEffect::DecidedByData:
        return true;
    }
    return false;
}

bool GuardRefusesBlock(std::span<const uint8_t, kCommandBlockLength> block, const ServerSafety& safety) {
    return !RemotePeerMay(CommandBlockEffect(block), safety);
}

bool GuardRefusesData(std::span<const uint8_t, kCommandBlockLength> block, std::span<const uint8_t> data,
                      const ServerSafety& safety) {
    if (CommandBlockEffect(block) != CommandEffect::DecidedByData)
        return false;
    return !RemotePeerMay(SpecialFlashCommandEffect(data), safety);
}

}  // namespace qln::remote
