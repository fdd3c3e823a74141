// The guards of the stored calibration and the firmware: what a command from
// a remote peer does to them, judged by what the scanner makes of it, and
// whether the server's settings let a remote peer do that.
#pragma once

#include <cstdint>
#include <span>

#include "remote/scan_server.h"

namespace qln::remote {

enum class CommandEffect {
    None,                // changes neither
    ChangesCalibration,  // erases or writes stored calibration (areas, parameter blocks, time stamp,
                         // the stored adjustments: scaling, colour matrix, paper edge, analogue gain/offset)
    WritesFirmware,      // downloads or activates microcode
    DecidedByData,       // the special flash's control buffer: the command is the first data byte
};

// WRITE BUFFER as the scanner takes it: the mode's low three bits (so 0x0E
// and 0x0F are the microcode modes 6 and 7), then the buffer id.
CommandEffect WriteBufferEffect(uint8_t mode, uint8_t bufferId);
// A control command written to the special flash's buffer 0xA0; a command
// the scanner's command set does not list counts as a change.
CommandEffect SpecialFlashCommandEffect(std::span<const uint8_t> data);
// What the block alone tells (WRITE BUFFER, SEND); None for other operations.
CommandEffect CommandBlockEffect(std::span<const uint8_t, kCommandBlockLength> block);

// False when the settings keep remote peers from the effect.
bool RemotePeerMay(CommandEffect effect, const ServerSafety& safety);

// The block's verdict before its data phase: true when refused.
bool GuardRefusesBlock(std::span<const uint8_t, kCommandBlockLength> block, const ServerSafety& safety);
// The verdict on a data-out command once its data arrived (the special
// flash's control commands): true when refused.
bool GuardRefusesData(std::span<const uint8_t, kCommandBlockLength> block, std::span<const uint8_t> data,
                      const ServerSafety& safety);

// The sense of a refusal by the block (invalid field in the command) and by
// the data (invalid field in the parameter list).
inline constexpr uint8_t kRefusedBlockAsc = 0x24, kRefusedDataAsc = 0x26;

}  // namespace qln::remote
