// The raw scan file: the unprocessed line data of a pipeline scan with what is
// needed to process it later.
//
// Layout (every number a signed 32-bit little-endian value):
//   0   marker, always 0
//   4   header size, always 88
//   8   calibration size C in bytes
//   12  reserved: written as 0, read and kept
//   16  scan header, 88 bytes (RawScanHeader)
//   104 calibration block, C bytes: the store passes of the special-flash
//       areas 0..3 (eLPF, eRest, eSF, eFSLP) one after the other
//   104 + C  raw line data as the scanner delivers them, to the end
//
// CRawScanFile is the one class behind all raw-file work: the header exports
// (writeRawFileHeader / readRawFileHeader, through the client's functions),
// the recording (scanToRawFile) and the replay (scanFromRawFile).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/conf_types.h"

namespace plat {
class AtomicFile;
}

namespace qln::lowlevel::rawfile {

inline constexpr int kRawMarker = 0;
inline constexpr int kRawHeaderSize = 88;
inline constexpr int kRawPrefixSize = 16;
inline constexpr int kRawHeaderBlockSize = kRawPrefixSize + kRawHeaderSize;  // 104
inline constexpr size_t kRawFileNameMax = 199;
inline constexpr int kCalibrationAreas = 4;

// The 88-byte scan header: 22 signed 32-bit values, little-endian in files.
enum eRawHeaderField : int {
    eSimScanner = 0,
    eDpiX,
    eDpiY,
    eOffsetX1200,
    eOffsetY1200,
    eWidth1200,
    eLength1200,
    eOffsetXPix,
    eOffsetYPix,
    eWidthPix,
    eLengthPix,
    ePixelDepth,
    eBpl,
    eColorMode,
    eExpWidthPix,
    eOutputDpiX,
    eOutputDpiY,
    eLoggedFields,  // the five values behind are carried unchanged
};

struct RawScanHeader {
    uint8_t bytes[kRawHeaderSize] = {};

    int32_t Get(int field) const;
    void Set(int field, int32_t value);
};

// Log labels of the logged header fields, in order.
const char* RawHeaderFieldLabel(int field);

// What one calibration transfer does besides its direction.
enum class CalibrationStep {
    Move,      // the values go between the block and the pipeline
    SizeOnly,  // only advance the cursor by the area's size (block may be null)
    CheckOnly  // toPipeline only: whether the pipeline would take the values; it gets none of them
};

// One area's calibration transfer between the pipeline's data model and a
// byte block (the special-flash area format):
//   toPipeline true : read the area's values from block[cursor...] into the pipeline;
//   toPipeline false: store the pipeline's values at block[cursor...].
// The cursor advances by the bytes the area takes. A transfer never touches
// block bytes at or beyond `capacity` (it fails instead). `sums` are the eight
// section checksums of the pass. False on failure.
using CalibrationPass = std::function<bool(int localScanner, bool toPipeline, pipral::eDataType area,
                                           CalibrationStep step, uint8_t* block, size_t capacity, size_t& cursor,
                                           uint32_t sums[8])>;

// The client's functions of the header exports.
using RawReadFunction = std::function<int(uint8_t* data, int length)>;  // bytes read
using RawGetBufferFunction = std::function<uint8_t*()>;                 // null: none
using RawWriteFunction = std::function<void(const uint8_t* data, int length)>;

class CRawScanFile {
public:
    CRawScanFile();
    ~CRawScanFile();  // an open recording that was not closed is discarded
    CRawScanFile(const CRawScanFile&) = delete;
    CRawScanFile& operator=(const CRawScanFile&) = delete;

    // Closes an open file (a recording is discarded) and sets everything but
    // the calibration pass back to the constructed state.
    void Reset();
    // True when a file was open and closed without error. A recording becomes
    // the named file only here (written beside it, flushed, renamed over it).
    bool Close();
    // False (name unchanged) for a name longer than 199 characters.
    bool SetFileName(const std::string& name);
    const std::string& FileName() const { return m_name; }
    void SetCalibrationPass(CalibrationPass pass, int localScanner);

    // Write: the prefix and the current header are written at once. Read: the
    // prefix and the header are read; a marker other than 0 or a header size
    // other than 88 refuses the file (closed again).
    bool Open(bool write);
    bool IsOpen() const;
    bool IsWriting() const { return m_writing; }

    const RawScanHeader& GetHeader() const { return m_header; }
    // Stores the header; with an open recording the prefix and the header are
    // written again at the start of the file (the append position stays).
    bool SetHeader(const RawScanHeader& header);

    int GetMarker() const { return m_marker; }
    int GetHeaderSize() const { return m_headerSize; }
    int GetReserved() const { return m_reserved; }
    int GetCalibrationSize() const { return m_calibrationSize; }
    int GetTotalHeaderLength() const { return kRawPrefixSize + m_headerSize + m_calibrationSize; }

    // Header size, C, reserved and the header (100 bytes) to dest.
    bool CopyPrefix(uint8_t* dest, size_t capacity) const;

    // Bytes the model's four calibration areas take (the size pass); -1
    // without a calibration pass or when the pass fails.
    int RequiredCalibrationSize();
    // The file's calibration block, checked against the model and applied to
    // the pipeline (see ReadRawFileHeader). Reads from the current position.
    // A block the model refuses leaves the pipeline's calibration as it was;
    // an applied one is the replay's only: the pipeline's own calibration is
    // kept for RestoreCalibration.
    bool ReadAndApplyCalibration();
    // Puts the pipeline's own calibration back after a replay (once; true when
    // there was nothing to put back).
    bool RestoreCalibration();
    bool HoldsOwnCalibration() const { return !m_ownCalibration.empty(); }

    // Reads prefix, header and calibration block through `read` and applies
    // the calibration. C = 0: nothing to apply. A C other than 0 and other
    // than the model's size applies nothing and fails (without reading or
    // allocating a block the model cannot use).
    bool ReadRawFileHeader(const RawReadFunction& read);
    // Builds prefix, header and the pipeline's current calibration, copies the
    // block (GetTotalHeaderLength() bytes) into the buffer of `getBuffer` and
    // passes it to `write`. The buffer must hold 104 bytes plus the model's
    // calibration size.
    bool WriteRawFileHeader(const RawGetBufferFunction& getBuffer, const RawWriteFunction& write);

    // One item of `size` bytes (1 when read/written whole, else 0) / up to
    // `size` bytes (the number moved). 0 without an open file of the mode or
    // with size 0.
    size_t ReadItems(void* dest, size_t size);
    size_t ReadBytes(void* dest, size_t size);
    size_t WriteItems(const void* src, size_t size);
    size_t WriteBytes(const void* src, size_t size);

private:
    bool ApplyCalibration(const uint8_t* block, size_t size);
    bool CheckCalibration(const uint8_t* block, size_t size);  // every area, nothing loaded
    bool LoadCalibration(const uint8_t* block, size_t size);
    bool PassAllAreas(bool toPipeline, CalibrationStep step, uint8_t* block, size_t size, size_t& cursor);
    std::vector<uint8_t> StoreCalibration();
    void CloseQuietly();
    bool WritePrefixAndHeader();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_in;  // replay
    std::unique_ptr<plat::AtomicFile> m_out;      // recording
    std::string m_name;
    bool m_writing = false;
    RawScanHeader m_header;
    int m_marker = kRawMarker;
    int m_headerSize = kRawHeaderSize;
    int m_calibrationSize = 0;
    int m_reserved = 0;
    CalibrationPass m_pass;
    int m_scanner = -1;
    std::vector<uint8_t> m_ownCalibration;  // the pipeline's before a replay
    uint64_t m_appendAt = 0;  // where the next raw bytes of a recording go
};

// Little-endian 32-bit helpers of the format.
int32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, int32_t value);

}  // namespace qln::lowlevel::rawfile
