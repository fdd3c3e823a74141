// What a scanner keeps for its calibration tools, beside the plain buffers:
// the sixteen calibration areas of its special flash (read and written through
// the area control buffer 0xA0 and the data buffer 0xA1, erased through 0x3F),
// the two parameter blocks (buffers 0x16 and 0x1A, sizes on page 0xC0), the
// item list of buffer 0xEB, and the adjust state that a SEND of data type 0xFF
// starts and the status record reports.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace qlnemu {

class CCalibrationStore {
public:
    static constexpr std::uint32_t kParameterBlock0Size = 512;
    static constexpr std::uint32_t kParameterBlock1Size = 96;
    // Status reads for which an adjust or stitch reports the scanner busy.
    static constexpr int kAdjustBusyReads = 2;

    static constexpr std::size_t kTimeStampSize = 32;
    // Header table of an uncalibrated pipeline scanner: four slots.
    static constexpr std::size_t kFactoryHeaderSlots = 4;
    static constexpr std::size_t kHeaderSlotSize = 36;

    // The factory calibration. A plain scanner: areas 0 and 3 hold data,
    // seeded by the serial. A pipeline scanner (`pipeline`) leaves the
    // factory uncalibrated in the current format: a header table of four
    // empty slots (no time stamp, size 0) and no area data, and an empty
    // firmware calibration time stamp. With a file the areas are loaded from
    // it (when it holds a valid store) and saved to it after every change.
    // `level`: the special-flash interface level the pages announce;
    // `writeState`: -1 real, else the fixed answer of buffer 0xA2.
    explicit CCalibrationStore(const std::string& seed, std::string file = {}, int level = 0, int writeState = -1,
                               bool pipeline = false);

    // Serialised areas: "QLNEMUSF1\n", then per area its number (1 byte),
    // size (4 bytes big-endian) and data; the firmware time stamp goes as
    // entry kFirmwareStampEntry. False for anything else.
    static constexpr int kFirmwareStampEntry = 0xFD;
    static bool ParseStore(std::span<const std::uint8_t> bytes, std::map<int, std::vector<std::uint8_t>>& areas);
    static std::vector<std::uint8_t> SerialiseStore(const std::map<int, std::vector<std::uint8_t>>& areas);

    // Buffer ids answered here instead of the plain buffers.
    static bool HandlesRead(std::uint8_t id);
    static bool HandlesWrite(std::uint8_t id);
    // false: the scanner refuses the command (invalid field). A read of the
    // items names none: `item` is the one a test means (0: none), answered
    // when it is stored with the length asked for.
    bool Read(std::uint8_t id, std::uint32_t offset, std::uint32_t length, std::vector<std::uint8_t>& out,
              int item = 0) const;
    bool Write(std::uint8_t id, std::uint32_t offset, std::span<const std::uint8_t> data, bool testMode);

    // The firmware's calibration time stamp (READ 0xFD/0x05), 32 bytes; a
    // SEND 0xFD/0x22 stores one (shorter data is padded with zero bytes).
    std::vector<std::uint8_t> FirmwareTimeStamp() const;
    void SetFirmwareTimeStamp(std::span<const std::uint8_t> stamp);

    // SEND data type 0xFF, qualifier 0: adjust / stitch command. True when
    // it runs an adjust or stitch (not the switch of the automatic adjust).
    bool Adjust(std::span<const std::uint8_t> data);
    // Status record byte 6 bit 0 for the next status read (counts the read).
    std::uint8_t TakeAdjustBusyBit();

    void FillPageC0(std::vector<std::uint8_t>& page) const;
    void FillPageC1(std::vector<std::uint8_t>& page) const;

private:
    enum class Transfer { None, Reading, Writing };
    void Save() const;
    bool Erase(int area);

    std::map<int, std::vector<std::uint8_t>> m_areas;        // area number -> data
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_items;  // item number -> item with its number
    std::vector<std::uint16_t> m_itemOrder;                   // most recently written last
    Transfer m_transfer = Transfer::None;
    int m_area = -1;
    std::vector<std::uint8_t> m_staged;
    std::map<int, std::vector<std::uint8_t>> m_submitted;  // direct writes awaiting the submit
    std::array<std::uint8_t, kTimeStampSize> m_firmwareStamp{};
    std::string m_file;
    int m_level = 0;
    int m_writeState = -1;
    int m_busyReads = 0;
};

}  // namespace qlnemu
