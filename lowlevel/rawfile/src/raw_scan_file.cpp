/*
 * Reads and writes raw scan files, laid out as a prefix of four little-endian numbers, a
 * fixed-size header, the calibration block and then the data appended behind it. One object holds
 * either an input stream or an output file, together with the prefix values and header that belong
 * to it. Calibration goes through a hook set beforehand, which moves, checks or just measures one
 * area at a time. For a replay, the file is opened first, its calibration is applied next while
 * the stream still stands behind the header, and the model's former values can be put back
 * afterwards.
 */
#include "lowlevel/rawfile/raw_scan_file.h"

#include <cstring>
#include <exception>
#include <vector>

#include "platform/atomic_file.h"

namespace qln::lowlevel::rawfile {

int32_t ReadLe32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift, since p[3] << 24 in int could reach the
    // sign bit. Bytes 01 02 00 00 give 513, and FF FF FF FF gives -1 after the cast.
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

void WriteLe32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Fields are 32-bit values addressed by index, so field 3 lies at bytes 12 to 15. An index out of
// range reads as 0, which a caller can't tell from a stored 0; Set ignores such an index.
int32_t RawScanHeader::Get(int field) const {
    if (field < 0 || field >= kRawHeaderSize / 4)
        return 0;
    return ReadLe32(bytes + 4 * field);
}

void RawScanHeader::Set(int field, int32_t value) {
    if (field >= 0 && field < kRawHeaderSize / 4)
        WriteLe32(bytes + 4 * field, value);
}

const char* RawHeaderFieldLabel(int field) {
    // Indexed by field number, so the order must follow the header's fields; the padding gives the
    // labels one width.
    static const char* const labels[eLoggedFields] = {
        "  SimScanner   ", "  dpi_x        ", "  dpi_y        ", "  offset_x_1200", "  offset_y_1200",
        "  width_1200   ", "  length_1200  ", "  offset_x_pix ", "  offset_y_pix ", "  width_pix    ",
        "  length_pix   ", "  pixeldepth   ", "  bpl          ", "  color_mode   ", "  exp_width_pix",
        "  output_dpi_x ", "  output_dpi_y "};
    return field >= 0 && field < eLoggedFields ? labels[field] : "";
}

namespace {

// This order is the layout of the block, as loading and storing walk the same array. Changing it
// would make existing files load into the wrong areas.
constexpr pipral::eDataType kAreas[kCalibrationAreas] = {pipral::eLPF, pipral::eRest, pipral::eSF, pipral::eFSLP};

// The calibration size from a file is checked against what the model takes
// before anything is read or allocated: a larger block is not the calibration
// of this model (and a huge one would only cost memory), a smaller one cannot
// be complete. 0: the file carries no calibration.
bool CalibrationSizeFits(int fileSize, int required) {
    if (fileSize == 0)
        return true;
    // A failed measurement arrives here as -1, and without the first test a file size of -1 would
    // match it.
    return required >= 0 && fileSize == required;
}

}  // namespace

CRawScanFile::CRawScanFile() = default;

// A recording has to be ended with Close() before this point, because nothing is committed here.
CRawScanFile::~CRawScanFile() { CloseQuietly(); }

void CRawScanFile::CloseQuietly() {
    m_in.reset();
    m_out.reset();  // an uninstalled recording removes its temporary file
    m_writing = false;
}

// The calibration hook, the scanner number and the kept own calibration stay, so
// RestoreCalibration still works after a reset.
void CRawScanFile::Reset() {
    CloseQuietly();
    m_name.clear();
    m_header = RawScanHeader{};
    m_marker = kRawMarker;
    m_headerSize = kRawHeaderSize;
    m_calibrationSize = 0;
    m_reserved = 0;
}

bool CRawScanFile::IsOpen() const { return m_in != nullptr || m_out != nullptr; }

// Commits a recording or closes an input. With nothing open the result is false, so a second call
// reports false too.
bool CRawScanFile::Close() {
    bool ok = false;
    if (m_out) {
        ok = m_out->Commit();
        m_out.reset();
    } else if (m_in) {
        // Released first, so that the smart pointer does not close the same stream again.
        ok = std::fclose(m_in.release()) == 0;
    }
    m_writing = false;
    return ok;
}

// A name that is too long leaves the former one in place. A file already open is not affected.
bool CRawScanFile::SetFileName(const std::string& name) {
    if (name.size() > kRawFileNameMax)
        return false;
    m_name = name;
    return true;
}

void CRawScanFile::SetCalibrationPass(CalibrationPass pass, int localScanner) {
    m_pass = std::move(pass);
    m_scanner = localScanner;
}

// Leaves out the marker, which the callers put in the four bytes before dest. Seen from the
// block's start, the header size is at 4, the calibration size at 8, the reserved value at 12 and
// the header at 16.
bool CRawScanFile::CopyPrefix(uint8_t* dest, size_t capacity) const {
    if (!dest || capacity < static_cast<size_t>(12 + kRawHeaderSize))
        return false;
    WriteLe32(dest, m_headerSize);
    WriteLe32(dest + 4, m_calibrationSize);
    WriteLe32(dest + 8, m_reserved);
    std::memcpy(dest + 12, m_header.bytes, kRawHeaderSize);
    return true;
}

bool CRawScanFile::WritePrefixAndHeader() {
    uint8_t block[kRawHeaderBlockSize];
    WriteLe32(block, m_marker);
    CopyPrefix(block + 4, sizeof block - 4);
    return m_out->WriteAt(0, block, sizeof block);
}

bool CRawScanFile::Open(bool write) {
    if (IsOpen()) {
        // Already open in the wanted direction: the file goes on at its present position, with no
        // rewind and no new header. A change of direction drops an uncommitted recording.
        if (write == m_writing)
            return true;
        CloseQuietly();
    }
    if (m_name.empty())
        return false;
    if (write) {
        auto out = std::make_unique<plat::AtomicFile>(m_name);
        if (!out->IsOpen())
            return false;
        m_out = std::move(out);
        m_writing = true;
        if (!WritePrefixAndHeader()) {
            CloseQuietly();
            return false;
        }
        // Appending starts right behind the header, so calibration bytes have to be written before
        // any scan lines.
        m_appendAt = kRawHeaderBlockSize;
        return true;
    }
    m_in.reset(std::fopen(m_name.c_str(), "rb"));
    if (!m_in)
        return false;
    uint8_t prefix[kRawPrefixSize];
    RawScanHeader header;
    // Prefix and header go into locals first, so a file refused here leaves the members from
    // before untouched. On success the stream stands at the first calibration byte.
    if (std::fread(prefix, sizeof prefix, 1, m_in.get()) != 1 || ReadLe32(prefix) != kRawMarker ||
        ReadLe32(prefix + 4) != kRawHeaderSize || std::fread(header.bytes, sizeof header.bytes, 1, m_in.get()) != 1) {
        CloseQuietly();
        return false;
    }
    m_marker = kRawMarker;
    m_headerSize = kRawHeaderSize;
    m_calibrationSize = ReadLe32(prefix + 8);
    m_reserved = ReadLe32(prefix + 12);
    m_header = header;
    return true;
}

// While recording, the start of the file is rewritten in place and the append position does not
// move. For an input, just the copy in memory changes.
bool CRawScanFile::SetHeader(const RawScanHeader& header) {
    m_header = header;
    if (m_out)
        return WritePrefixAndHeader();
    return true;
}

// Reads one item of the given size: 1 if it came complete, otherwise 0, even when part of it was
// read. ReadBytes returns the partial count instead.
size_t CRawScanFile::ReadItems(void* dest, size_t size) {
    if (!m_in || size == 0 || !dest)
        return 0;
    return std::fread(dest, size, 1, m_in.get());
}

size_t CRawScanFile::ReadBytes(void* dest, size_t size) {
    if (!m_in || size == 0 || !dest)
        return 0;
    return std::fread(dest, 1, size, m_in.get());
}

size_t CRawScanFile::WriteItems(const void* src, size_t size) {
    // The size > 0 test is needed because WriteBytes returns 0 for an empty write, which would
    // equal the size and count as one item.
    return WriteBytes(src, size) == size && size > 0 ? 1 : 0;
}

size_t CRawScanFile::WriteBytes(const void* src, size_t size) {
    if (!m_out || size == 0 || !src)
        return 0;
    if (!m_out->WriteAt(m_appendAt, src, size))
        return 0;
    // Moves on only after a successful write, so a failed one leaves no gap before the next.
    m_appendAt += size;
    return size;
}

// One pass of the calibration hook over every area, in the file's order;
// the cursor ends after the last area's bytes. A hook that throws fails the pass.
bool CRawScanFile::PassAllAreas(bool toPipeline, CalibrationStep step, uint8_t* block, size_t size,
                                size_t& cursor) {
    if (!m_pass)
        return false;
    try {
        cursor = 0;
        // The sums start at zero for each pass and are handed on from area to area within it.
        uint32_t sums[8] = {};
        for (pipral::eDataType area : kAreas)
            if (!m_pass(m_scanner, toPipeline, area, step, block, size, cursor, sums))
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

int CRawScanFile::RequiredCalibrationSize() {
    size_t cursor = 0;
    if (!PassAllAreas(true, CalibrationStep::SizeOnly, nullptr, 0, cursor))
        return -1;
    // The limit leaves room for the header block, so that kRawHeaderBlockSize + required in
    // WriteRawFileHeader can't overflow an int.
    return cursor > static_cast<size_t>(INT32_MAX - kRawHeaderBlockSize) ? -1 : static_cast<int>(cursor);
}

bool CRawScanFile::LoadCalibration(const uint8_t* block, size_t size) {
    size_t cursor = 0;
    // The hook has one pointer type for both directions; the cast relies on it only reading the
    // block when toPipeline is true.
    return PassAllAreas(true, CalibrationStep::Move, const_cast<uint8_t*>(block), size, cursor);
}

// The cursor must end exactly at the size: if the areas take 80 bytes, a block of 84 is refused
// for its four left over.
bool CRawScanFile::CheckCalibration(const uint8_t* block, size_t size) {
    size_t cursor = 0;
    return PassAllAreas(true, CalibrationStep::CheckOnly, const_cast<uint8_t*>(block), size, cursor) &&
           cursor == size;
}

// An empty result means either that storing failed or that the model needs no calibration bytes.
std::vector<uint8_t> CRawScanFile::StoreCalibration() {
    const int required = RequiredCalibrationSize();
    if (required <= 0)
        return {};
    std::vector<uint8_t> block;
    try {
        block.resize(static_cast<size_t>(required));
    } catch (...) {
        return {};
    }
    size_t cursor = 0;
    if (!PassAllAreas(false, CalibrationStep::Move, block.data(), block.size(), cursor) || cursor != block.size())
        return {};
    return block;
}

bool CRawScanFile::ApplyCalibration(const uint8_t* block, size_t size) {
    if (size == 0)
        return true;  // the file carries no calibration: nothing to apply
    if (!m_pass)
        return false;
    // The areas go in one after the other: a block refused in a later area
    // would leave the earlier ones of the file in the pipeline, and putting
    // the model's own values back cannot undo all of them (a position the
    // model never had set is stored as "not set", which a load skips). So
    // every area is checked before the first goes in; the own values kept
    // and put back remain for a refusal that comes only with the load.
    if (!CheckCalibration(block, size))
        return false;
    std::vector<uint8_t> own = StoreCalibration();
    if (LoadCalibration(block, size)) {
        // Kept only once the load has succeeded, for RestoreCalibration to put back later.
        m_ownCalibration = std::move(own);
        return true;
    }
    if (!own.empty())
        LoadCalibration(own.data(), own.size());
    return false;
}

bool CRawScanFile::RestoreCalibration() {
    if (m_ownCalibration.empty())
        return true;
    // Taken out of the member before the load, so the values are put back once; a further call
    // finds nothing and returns true.
    const std::vector<uint8_t> own = std::move(m_ownCalibration);
    m_ownCalibration.clear();
    return LoadCalibration(own.data(), own.size());
}

// Must follow Open(false) directly, as the block is read from the current stream position. With a
// calibration size of 0 the model isn't asked, so this works without a hook.
bool CRawScanFile::ReadAndApplyCalibration() {
    if (!m_in)
        return false;
    if (!CalibrationSizeFits(m_calibrationSize, m_calibrationSize == 0 ? 0 : RequiredCalibrationSize()))
        return false;
    std::vector<uint8_t> block(static_cast<size_t>(m_calibrationSize));
    if (!block.empty() && ReadItems(block.data(), block.size()) != 1)
        return false;
    return ApplyCalibration(block.data(), block.size());
}

bool CRawScanFile::ReadRawFileHeader(const RawReadFunction& read) {
    try {
        // The client has to deliver each piece whole in one call; a shorter count fails the read.
        auto readExactly = [&](uint8_t* dest, int length) { return read(dest, length) == length; };
        uint8_t prefix[kRawPrefixSize];
        if (!readExactly(prefix, 4) || ReadLe32(prefix) != kRawMarker)
            return false;
        if (!readExactly(prefix + 4, 4) || ReadLe32(prefix + 4) != kRawHeaderSize)
            return false;
        if (!readExactly(prefix + 8, 4) || !readExactly(prefix + 12, 4))
            return false;
        RawScanHeader header;
        if (!readExactly(header.bytes, kRawHeaderSize))
            return false;
        const int size = ReadLe32(prefix + 8);
        // Checked before the allocation below, which also keeps a negative size from turning into
        // a huge size_t.
        if (!CalibrationSizeFits(size, size == 0 ? 0 : RequiredCalibrationSize()))
            return false;
        std::vector<uint8_t> block(static_cast<size_t>(size));
        if (size > 0 && !readExactly(block.data(), size))
            return false;
        if (!ApplyCalibration(block.data(), block.size()))
            return false;
        m_ownCalibration.clear();  // the client asked for this calibration: it stays
        m_marker = kRawMarker;
        m_headerSize = kRawHeaderSize;
        m_calibrationSize = size;
        m_reserved = ReadLe32(prefix + 12);
        m_header = header;
        return true;
    } catch (...) {
        return false;
    }
}

// The calibration is stored first because its size belongs in the prefix. Client functions that
// throw are caught here and give false.
bool CRawScanFile::WriteRawFileHeader(const RawGetBufferFunction& getBuffer, const RawWriteFunction& write) {
    try {
        const int required = RequiredCalibrationSize();
        if (required < 0)
            return false;
        // The block is built here, in a buffer of the size the model needs,
        // and only then copied into the client's buffer.
        std::vector<uint8_t> block(static_cast<size_t>(kRawHeaderBlockSize + required));
        // Starts behind prefix and header so the areas land at their final place; PassAllAreas
        // would set the cursor back to 0. The hook is known to be set, since measuring would have
        // failed without it.
        size_t cursor = static_cast<size_t>(kRawPrefixSize + m_headerSize);
        uint32_t sums[8] = {};
        for (pipral::eDataType area : kAreas)
            if (!m_pass(m_scanner, false, area, CalibrationStep::Move, block.data(), block.size(), cursor, sums))
                return false;
        if (cursor > block.size())
            return false;
        // With areas of 40, 24, 16 and 0 bytes the cursor ends 80 past the header block, and 80 is
        // stored.
        m_calibrationSize = static_cast<int>(cursor) - kRawHeaderBlockSize;
        WriteLe32(block.data(), kRawMarker);
        CopyPrefix(block.data() + 4, block.size() - 4);
        // The client isn't told the length here, so its buffer must already have room for the
        // whole header length.
        uint8_t* buffer = getBuffer();
        if (!buffer)
            return false;
        const int total = GetTotalHeaderLength();
        std::memcpy(buffer, block.data(), static_cast<size_t>(total));
        write(buffer, total);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qln::lowlevel::rawfile
