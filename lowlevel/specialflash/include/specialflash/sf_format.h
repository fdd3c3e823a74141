// What the scanner's special flash stores, independent of any transfer: area
// numbers, scanner-side buffers and control commands, the header table (area
// 15) with its slots, time stamps, checksums, format versions and the sizes a
// page of inquiry data gives for the parameter blocks.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qln::lowlevel::sf {

// Area numbers (special-flash data types).
enum eSFArea : int {
    eLPF = 0,
    eRest = 1,
    eSF = 2,
    eFSLP = 3,
    eAll = 4,
    eHeaders = 15,
    eAllInclHeaders = 16,
};
inline constexpr int kAreaCount = 16;  // area numbers 0..15 exist on the scanner
inline constexpr int kCachedAreas = 4;  // areas 0..3 carry calibration

// Scanner-side buffers (READ / WRITE BUFFER, mode 1).
inline constexpr uint8_t kBufferMode = 1;
inline constexpr uint8_t kControlBuffer = 0xA0;  // write: commands; read at offset n: size of area n
inline constexpr uint8_t kStagingBuffer = 0xA1;
inline constexpr uint8_t kWriteStateBuffer = 0xA2;  // 0 running, 1 done, 2 failed
inline constexpr uint8_t kDirectReadBuffer = 0xB0;  // + area number
inline constexpr uint8_t kEraseAllBuffer = 0x3F;
inline constexpr uint8_t kYScalingBuffer = 0x00;
inline constexpr std::array<uint8_t, 2> kParameterBlockIds = {0x16, 0x1A};
inline constexpr int kMaxChunk = 0x8000;  // MAX_BYTES_TO_READ_WRITE_IN_SPECIAL_FLASH

// Control command bytes (first byte of a write to buffer 0xA0).
inline constexpr uint8_t kCmdPrepareWrite = 1;
inline constexpr uint8_t kCmdCommitOrSubmit = 2;
inline constexpr uint8_t kCmdPrepareRead = 3;
inline constexpr uint8_t kCmdFreeRam = 4;
inline constexpr uint8_t kCmdErase = 5;
inline constexpr uint8_t kCmdEraseList = 6;
inline constexpr uint8_t kCmdEraseAsync = 7;
inline constexpr uint8_t kCmdEraseListAsync = 8;

inline constexpr uint8_t kWriteStateRunning = 0;
inline constexpr uint8_t kWriteStateDone = 1;
inline constexpr uint8_t kWriteStateFailed = 2;

// Firmware calibration time stamp: READ / SEND of data type 0xFD.
inline constexpr uint8_t kTimeStampDataType = 0xFD;
inline constexpr uint16_t kTimeStampReadQualifier = 5;
inline constexpr uint16_t kTimeStampSendQualifier = 0x22;

// The library's own special-flash result and the sense of a checksum mismatch.
inline constexpr int kSFError = -115;
inline constexpr int kChecksumMismatchSense = 0x9150;

// Interface levels of an opened scanner.
inline constexpr int kLevelClosed = -1;
inline constexpr int kLevelStaging = 0;
inline constexpr int kLevelDirect = 1;
inline constexpr int kLevelDirectAsync = 2;

// Header table.
inline constexpr int kSlotSize = 36;
inline constexpr int kTimeStampSize = 32;
inline constexpr int kMinSlotCount = 4;
inline constexpr int kChecksumMarkOffset = 27;
inline constexpr int kMaxChecksumText = 26;  // longer texts leave no room for a checksum
inline constexpr int kNoChecksum = -1;
inline constexpr int kVersionCount = 8;  // format versions 0..7
inline constexpr int kNewestVersion = 7;

using TimeStamp = std::array<uint8_t, kTimeStampSize>;
using Checksums = std::array<int32_t, kVersionCount>;

// 36 x area + 1.
constexpr int GetHeaderIndex(int area) { return kSlotSize * area + 1; }

// Name of an area in logs and flash files ("eLPF", ..., "UNKNOWN (n)").
std::string AreaName(int area);

struct SFHeaderSlot {
    TimeStamp timeStamp{};  // zero padded; empty = uncalibrated
    uint32_t size = 0;
    int64_t checksum = kNoChecksum;  // -1 or the unsigned 32-bit sum
    std::string Text() const;
};

// A header table as stored: the slot count (byte 0) and 36-byte slots. A
// table is well formed when it holds at least its count byte and exactly
// 36 x count + 1 bytes; a shorter or longer one is refused by the readers.
bool IsWellFormedHeaderTable(std::span<const uint8_t> table);

// The slot of an area (no table, or a slot beyond the table: empty text, size
// 0, no checksum). The checksum counts only when byte 27 is 0xFF and the text
// is shorter than 27 characters.
SFHeaderSlot ParseSFHeader(int area, std::span<const uint8_t> table);

// Writes slots into a table: the count is kept when above 4, else made 4 (a
// missing or short table grows, old slots kept). A time stamp text of 27 or
// more characters is stored without a checksum. `checksum` < 0: none.
struct SlotUpdate {
    int area = 0;
    std::string timeStamp;
    uint32_t size = 0;
    int64_t checksum = kNoChecksum;
};
std::vector<uint8_t> UpdateHeaderTable(std::span<const uint8_t> table, std::span<const SlotUpdate> updates);

// Sum of all bytes, each unsigned, in 32 bits.
uint32_t ByteSum(std::span<const uint8_t> data);

// The index of the last candidate equal to the stored checksum; -1 when none.
int FindChecksumVersion(int64_t stored, const Checksums& candidates);

// Version of a stored table: highest v in 1..7 whose expected sizes the slots
// fit (every slot below the count empty or at least as large), 0 when none;
// newer when the count differs from the expected number of areas or one of
// slots 0..3 is larger than version 7 expects.
struct VersionDetection {
    int version = 0;
    bool newer = false;
    std::vector<std::string> logLines;
};
using ExpectedSizeFn = std::function<int(int area, int version)>;
VersionDetection DetectVersion(std::span<const uint8_t> table, int expectedAreas, const ExpectedSizeFn& expected);

// "d/m-yyyy hh:mm:ss" (no leading zeros in day and month); "no time stamp"
// when the text would not fit in 32 bytes.
std::string MakeTimeStamp(const std::tm& local);
std::string MakeTimeStampNow();
TimeStamp ToTimeStamp(const std::string& text);
TimeStamp UnknownTimeStamp();  // 32 x 0xFF
bool IsUnknown(const TimeStamp& t);

// Sizes of the parameter blocks 0x16 and 0x1A from inquiry page 0xC0; the
// list ends at the first block of size 0.
std::vector<uint32_t> ParameterBlockSizes(std::span<const uint8_t> pageC0);
// 2, 1 or 0 from inquiry page 0xC1.
int InterfaceLevel(std::span<const uint8_t> pageC1);
bool BackupSupported(std::span<const uint8_t> pageC1);
bool SkipBlockSizeCheck(std::span<const uint8_t> pageC1);
// Serial number on page 0xC0 (bytes 129..140, up to the first zero byte, trailing blanks cut).
std::string SerialFromPageC0(std::span<const uint8_t> pageC0);

uint32_t GetBe32(const uint8_t* p);
void PutBe32(uint8_t* p, uint32_t v);
uint32_t GetLe32(const uint8_t* p);
void PutLe32(uint8_t* p, uint32_t v);

}  // namespace qln::lowlevel::sf
