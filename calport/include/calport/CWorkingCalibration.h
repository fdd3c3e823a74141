// The working calibration values a calibration run writes into a scanner
// beside its stored calibration: the light drives (the stored record, the
// panchromatic and the level drives), the analogue gains and offsets, the
// cameras' start/stop ranges (buffer 146), the light profiles and the patch
// record, the stitch and alignment values, the colour matrices, the scaling
// values, the calculation switches, the linearity table of every DPI mode
// (item 31 of buffer 235, with the DPI mode in place) and the flash label. A backup reads them
// all; a restore writes back those that differ and reads every one back.
//
// Some of them live in the scanner's flash (the stored drive record, the
// light profiles, the patch record and the label): a scanner starts with
// those after a cold reboot. When one of them had to be written back the
// restore stores them again (the label, and the commit of a scanner with
// calculation support), so that the next start-up gives them too.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

class CALPORT_API CWorkingCalibration {
public:
    // What the scanner is made of, for the lengths of the values: its
    // cameras and every camera's light profile length (pixels; 0: no profiles).
    struct Layout {
        int cameras = 0;
        std::vector<int> profilePixels;
        // The resolutions of the DPI modes when the scanner has more than
        // one (each mode keeps a linearity table of its own); empty: the
        // mode in place only.
        std::vector<int> dpiModes;
    };

    // Buffer: read and written alike. StartStop: buffer 146, read as start
    // and stop (4 bytes a camera), written with a flag after each (6 bytes a
    // camera). Label: the flash label, read as data type 0xFD qualifier 5.
    // Item: an item of an item buffer (235), its data headed by the item
    // number (readOffset) as 16 bits big-endian, read and written at offset 0
    // in the DPI mode whose resolution writeOffset holds (0: the mode in
    // place; another is selected through buffer 224 and the mode in place
    // selected again after).
    enum class Kind : uint8_t { Buffer = 0, Label = 1, StartStop = 2, Item = 3 };
    struct Value {
        Kind kind = Kind::Buffer;
        uint8_t buffer = 0;
        uint32_t readOffset = 0;   // the position read (and compared)
        uint32_t writeOffset = 0;  // the offset field of the write (some buffers take a selector there)
        bool flash = false;        // kept in the scanner's flash
        // The scanner had none (a light profile never made): after a restore
        // it has none either (no data then).
        bool absent = false;
        std::vector<uint8_t> data;
    };

    // What a backup holds beside the areas' files: the areas that held data
    // (the others were empty and are empty after a restore) and the values.
    struct Snapshot {
        uint16_t heldAreas = 0;
        std::vector<Value> values;
    };

    explicit CWorkingCalibration(CScannerInterface& scanner) : m_scanner(scanner) {}

    // The values of a scanner of this layout, each read from the scanner; a
    // value the scanner refuses to give is not one it keeps (left out).
    // False only when the scanner cannot be asked at all (no camera).
    bool Read(const Layout& layout, std::vector<Value>& values);

    // Writes back every value that the scanner holds otherwise now, stores
    // the flash values again when one of them was written, then reads every
    // value back. `differing` names those that are not as in the backup
    // (empty: all are). 0, or the code of the first command that failed.
    int Write(const std::vector<Value>& values, std::vector<std::string>& differing);

    // The backup file ("working.dat"): "QLNWORK1\n", the held areas (2 bytes
    // big-endian, bit n area n), then per value its kind, buffer, read and
    // write offsets (4 bytes big-endian each), flags (bit 0 flash, bit 1
    // absent), size (4 bytes big-endian, 0 for an absent value) and data.
    static constexpr char kFileName[] = "working.dat";
    static std::vector<uint8_t> Serialise(const Snapshot& snapshot);
    static bool Parse(std::span<const uint8_t> bytes, Snapshot& snapshot);

    // The value's name in the log ("gains and offsets", "light profile kind 2 camera B channel 1", ...).
    static std::string Name(const Value& value);

private:
    bool ReadOne(Value& value, uint32_t length);
    bool ReadItem(Value& value, uint32_t length);
    int WriteItem(const Value& value);
    // Runs the access in the value's DPI mode, then selects the mode in place again.
    template <typename Access>
    int InMode(const Value& value, Access access);
    // The value as the scanner holds it now matches the backup's.
    bool Holds(const Value& value);
    int WriteOne(const Value& value);

    CScannerInterface& m_scanner;
};
