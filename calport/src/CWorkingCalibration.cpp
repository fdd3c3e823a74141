/*
 * Copies a scanner's calibration values into memory, turns that copy into bytes and back, and
 * writes back the values the scanner no longer holds. Read builds a list of wanted values from the
 * layout and fetches them through ReadOne, which chooses the access by the value's kind. Serialise
 * and Parse are the two halves of the stored form and must change together. Write rereads a value
 * through Holds before it touches it, sends the different ones through WriteOne, and stores the
 * flash label after the other values. A second round of Holds then reports what still differs.
 */
#include "calport/CWorkingCalibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "lowlevel/pipedriver/big_endian.h"

namespace {

using qln::lowlevel::pipedriver::ReadBe32;
using qln::lowlevel::pipedriver::WriteBe32;

constexpr char kMagic[] = "QLNWORK1\n";
// Drops the terminating NUL that sizeof counts, so 9 bytes are stored and compared.
constexpr size_t kMagicSize = sizeof kMagic - 1;
// Kind, buffer, read offset, write offset, flags and data size, in this order: 15 bytes. Serialise
// and Parse use the positions 0, 1, 2, 6, 10 and 11 directly, so a new field has to change both.
constexpr size_t kValueHeader = 1 + 1 + 4 + 4 + 1 + 4;
// The largest data size Parse accepts for one value, 24 bits wide.
constexpr uint32_t kMaxValue = 0xFFFFFF;
constexpr int kMaxCameras = 8;

// Buffers and their lengths, as the calibration's steps write them.
constexpr uint8_t kYScalingBuffer = 0;
constexpr uint8_t kStitchBuffer = 1;
constexpr uint32_t kStitchLength = 7;
constexpr uint8_t kXScalingBuffer = 3;
constexpr uint32_t kScalingLength = 4;
constexpr uint8_t kColourMatrixBuffer = 7;
constexpr uint32_t kColourMatricesLength = 54;
constexpr uint8_t kStoredDrivesBuffer = 24;
constexpr uint32_t kStoredDrivesLength = 64;
constexpr uint8_t kPanDrivesBuffer = 25;
constexpr uint8_t kLevelDrivesBuffer = 27;
constexpr uint32_t kDrivesLength = 48;
// Given as the write offset of the three drive buffers, which are read at offset 0.
constexpr uint32_t kDriveSelector = 1;
constexpr uint8_t kAlignmentBuffer = 34;
constexpr uint32_t kAlignmentLength = 8;
constexpr uint8_t kGainOffsetBuffer = 56;
constexpr uint32_t kGainOffsetPerCamera = 32;
constexpr uint8_t kProfileBuffer = 58;
constexpr int kProfileKinds = 4;
constexpr int kProfileChannels = 4;
constexpr uint8_t kStartStopBuffer = 146;
constexpr uint32_t kStartStopReadPerCamera = 4;
// A camera's range takes 4 bytes when read but 6 when written; WriteOne converts between the two.
constexpr uint32_t kStartStopWritePerCamera = 6;
constexpr uint8_t kPatchBuffer = 151;
constexpr uint32_t kPatchPerCamera = 36;
// Upper limit of the patch read: 4 cameras give 4 * 36 = 144 bytes, and 5 or more still read 144.
constexpr uint32_t kPatchRecord = 144;
constexpr uint8_t kCalculationBuffer = 225;
constexpr uint32_t kCalculationLength = 2;
constexpr uint8_t kCommitBuffer = 229;
constexpr uint8_t kDpiModeBuffer = 224;
constexpr uint32_t kDpiModeLength = 2;
constexpr uint8_t kItemBuffer = 235;
// The two bytes at the head of an item's area that carry its number, high byte first.
constexpr uint32_t kItemHeader = 2;
// Item 31: the linearity table with the gray tone match values, 9 levels of
// 4 colours of (in, out) 16-bit values a camera.
constexpr uint32_t kLinearityItem = 31;
constexpr uint32_t kLinearityPerCamera = 9 * 4 * 4;

// The flash label: read as data type 0xFD qualifier 5, stored with qualifier 0x22.
constexpr uint8_t kFlashType = 0xFD;
constexpr uint16_t kLabelReadQualifier = 0x05;
constexpr uint16_t kLabelStoreQualifier = 0x22;
constexpr int kLabelLength = 32;

// Read and write offsets are separate because some buffers take another offset for writing than
// for reading. The flash flag makes Write store the label again once such a value has been
// written.
CWorkingCalibration::Value Buffer(uint8_t id, uint32_t readOffset, uint32_t writeOffset, bool flash = false)
{
    CWorkingCalibration::Value v;
    v.buffer = id;
    v.readOffset = readOffset;
    v.writeOffset = writeOffset;
    v.flash = flash;
    return v;
}

// Reuses the two offsets: readOffset holds the item's number and writeOffset the resolution. A
// resolution of 0 means the mode in place, which InMode then leaves alone.
CWorkingCalibration::Value Item(uint32_t item, uint32_t dpi)
{
    CWorkingCalibration::Value v = Buffer(kItemBuffer, item, dpi);
    v.kind = CWorkingCalibration::Kind::Item;
    return v;
}

// Has a kind of its own because WriteOne must widen the records; reading goes the way of a plain
// buffer.
CWorkingCalibration::Value StartStop()
{
    CWorkingCalibration::Value v = Buffer(kStartStopBuffer, 0, 0);
    v.kind = CWorkingCalibration::Kind::StartStop;
    return v;
}

// Page 0xC1 byte 124 bit 0: the scanner computes its corrections itself and
// stores them with a commit (buffer 229) after the label.
bool CommitsAfterLabel(CScannerInterface& scanner)
{
    uint8_t page[255] = {};
    // A failed inquiry counts as no commit needed.
    return scanner.ScanInquiryPage(page, sizeof page, 0xC1) == 0 && (page[124] & 0x01) != 0;
}

}  // namespace

// Gives the text for the log and for Write's list of differing values.
std::string CWorkingCalibration::Name(const Value& value)
{
    // Comes before the switch because Read sets no buffer number for the label, so the number says
    // nothing about it.
    if (value.kind == Kind::Label)
        return "flash label";
    char text[96];
    if (value.kind == Kind::Item) {
        const char* what = value.readOffset == kLinearityItem ? "linearity table" : "item";
        if (value.writeOffset != 0)
            std::snprintf(text, sizeof text, "%s (item %u of buffer %u) at %u dpi", what, value.readOffset,
                          value.buffer, value.writeOffset);
        else
            std::snprintf(text, sizeof text, "%s (item %u of buffer %u)", what, value.readOffset, value.buffer);
        return text;
    }
    switch (value.buffer) {
    case kYScalingBuffer: return "Y scaling";
    case kStitchBuffer: return "stitch values";
    case kXScalingBuffer: return "X scaling";
    case kColourMatrixBuffer: return "colour matrices";
    case kStoredDrivesBuffer: return "stored light drives";
    case kPanDrivesBuffer: return "panchromatic light drives";
    case kLevelDrivesBuffer: return "light levels (drives)";
    case kAlignmentBuffer: return "alignment values";
    case kGainOffsetBuffer: return "analogue gains and offsets";
    case kStartStopBuffer: return "camera start/stop ranges (buffer 146)";
    case kPatchBuffer: return "patch values";
    case kCalculationBuffer: return "calculation switches";
    case kProfileBuffer:
        // Takes apart the address that Read puts together: 0x20103 gives kind 2, camera B, channel
        // 3.
        std::snprintf(text, sizeof text, "light profile kind %u camera %c channel %u", value.readOffset >> 16,
                      static_cast<char>('A' + ((value.readOffset >> 8) & 0xFF)), value.readOffset & 0xFF);
        return text;
    default:
        std::snprintf(text, sizeof text, "buffer %u", value.buffer);
        return text;
    }
}

// Runs access while the scanner is in the value's resolution mode, then puts the earlier mode
// back. The mode in place has to be read before the wanted one is written, or there would be
// nothing to go back to. If reading or setting the mode fails, access is not run.
template <typename Access>
int CWorkingCalibration::InMode(const Value& value, Access access)
{
    // No resolution asked for, so the mode is neither read nor changed.
    if (value.writeOffset == 0)
        return access();
    uint8_t inPlace[kDpiModeLength] = {};
    if (const int code = m_scanner.ScanReadBuffer(inPlace, 1, kDpiModeBuffer, 0, kDpiModeLength); code != 0)
        return code;
    // High byte first: 600 dpi is 0x0258 and is sent as 0x02, 0x58. Two bytes hold at most 65535,
    // the limit Read sets for its modes.
    uint8_t wanted[kDpiModeLength] = {static_cast<uint8_t>(value.writeOffset >> 8),
                                      static_cast<uint8_t>(value.writeOffset & 0xFF)};
    if (const int code = m_scanner.ScanWriteBuffer(wanted, 1, kDpiModeBuffer, 0, kDpiModeLength); code != 0)
        return code;
    const int result = access();
    // Done even when access failed, so that a refused item does not leave the scanner in another
    // mode.
    const int back = m_scanner.ScanWriteBuffer(inPlace, 1, kDpiModeBuffer, 0, kDpiModeLength);
    // The error of the access itself goes before an error from putting the mode back.
    return result != 0 ? result : back;
}

// Also false when the data arrived but the mode could not be put back, since InMode reports both
// in one code.
bool CWorkingCalibration::ReadItem(Value& value, uint32_t length)
{
    // At least two bytes, so that the item's number fits whatever length was asked for.
    value.data.assign(std::max(length, kItemHeader), 0);
    return InMode(value, [&] {
               // The area carries the item's number to the wrapper.
               value.data[0] = static_cast<uint8_t>(value.readOffset >> 8);
               value.data[1] = static_cast<uint8_t>(value.readOffset & 0xFF);
               return m_scanner.ScanReadBuffer(value.data.data(), 1, value.buffer, 0,
                                               static_cast<uint32_t>(value.data.size()));
           }) == 0;
}

// Refuses data too short for the item's number before the scanner is touched.
int CWorkingCalibration::WriteItem(const Value& value)
{
    std::vector<uint8_t> copy = value.data;
    if (copy.size() < kItemHeader)
        return kCalportParameterError;
    // The number is set again from readOffset, so it does not matter what the read left in these
    // two bytes. For item 31 they become 0x00, 0x1F.
    copy[0] = static_cast<uint8_t>(value.readOffset >> 8);
    copy[1] = static_cast<uint8_t>(value.readOffset & 0xFF);
    return InMode(value, [&] {
        return m_scanner.ScanWriteBuffer(copy.data(), 1, value.buffer, 0, static_cast<uint32_t>(copy.size()));
    });
}

// Fills value.data afresh and leaves the addresses as they are. For a label the length argument is
// not used and the result is true even if the scanner refuses the read.
bool CWorkingCalibration::ReadOne(Value& value, uint32_t length)
{
    if (value.kind == Kind::Item)
        return ReadItem(value, length);
    if (value.kind == Kind::Label) {
        // A scanner that was never calibrated has no label: it reads as empty.
        value.data.assign(kLabelLength, 0);
        int received = 0;
        // What lies behind the received bytes is zeroed, so two reads of one label compare equal:
        // with 10 bytes received, bytes 10 to 31 become 0.
        if (m_scanner.ScanRead(value.data.data(), kLabelLength, kFlashType, kLabelReadQualifier, received) != 0 ||
            received <= 0)
            std::fill(value.data.begin(), value.data.end(), 0);
        else if (received < kLabelLength)
            std::fill(value.data.begin() + received, value.data.end(), 0);
        return true;
    }
    value.data.assign(length, 0);
    return m_scanner.ScanReadBuffer(value.data.data(), 1, value.buffer, value.readOffset, length) == 0;
}

// Reads the value again into a copy, with the same addresses, and compares. A failed read counts
// as not held, except for an absent value, where the failure is the expected state.
bool CWorkingCalibration::Holds(const Value& value)
{
    Value now = value;
    // The saved data gives the length to read, so both sides cover the same range.
    const bool read = ReadOne(now, static_cast<uint32_t>(value.kind == Kind::Label ? kLabelLength : value.data.size()));
    if (value.absent)
        return !read;
    if (value.kind == Kind::Item)
        // The item's number heads the area the wrapper hands over; what the
        // scanner keeps are the bytes after it.
        return read && now.data.size() == value.data.size() &&
               std::equal(now.data.begin() + std::min<size_t>(kItemHeader, now.data.size()), now.data.end(),
                          value.data.begin() + std::min<size_t>(kItemHeader, value.data.size()));
    return read && now.data == value.data;
}

// False means there is no camera to read for. True does not mean the scanner gave up everything: a
// refused value is logged and left out, or marked absent if it is a light profile.
bool CWorkingCalibration::Read(const Layout& layout, std::vector<Value>& values)
{
    values.clear();
    // Zero or a negative count ends in the refusal below; 12 cameras are treated as 8.
    const int cameras = std::clamp(layout.cameras, 0, kMaxCameras);
    if (cameras == 0)
        return false;
    const auto c = static_cast<uint32_t>(cameras);
    struct Wanted {
        Value value;
        uint32_t length;
    };
    // The order here is kept in values and so is also the order in which Write sends them back.
    // Lengths marked with c grow with the cameras: 2 cameras give 64 bytes of gains and offsets
    // and 8 bytes of start/stop ranges.
    std::vector<Wanted> wanted = {
        {Buffer(kStoredDrivesBuffer, 0, kDriveSelector, true), kStoredDrivesLength},
        {Buffer(kPanDrivesBuffer, 0, kDriveSelector), kDrivesLength},
        {Buffer(kLevelDrivesBuffer, 0, kDriveSelector), kDrivesLength},
        {Buffer(kGainOffsetBuffer, 0, 0), kGainOffsetPerCamera * c},
        {StartStop(), kStartStopReadPerCamera * c},
        {Buffer(kStitchBuffer, 0, 0), kStitchLength},
        {Buffer(kAlignmentBuffer, 0, 0), kAlignmentLength},
        {Buffer(kColourMatrixBuffer, 0, 0), kColourMatricesLength},
        {Buffer(kXScalingBuffer, 0, 0), kScalingLength},
        {Buffer(kYScalingBuffer, 0, 0), kScalingLength},
        {Buffer(kCalculationBuffer, 0, 0), kCalculationLength},
        {Buffer(kPatchBuffer, 0, 0, true), std::min(kPatchRecord, kPatchPerCamera * c)},
    };
    // The linearity tables: the mode in place's, or every mode's by its resolution.
    const uint32_t linearityLength = kItemHeader + kLinearityPerCamera * c;
    // With one mode or none listed there is nothing to switch between. Modes 300 and 600 give two
    // values of the same item, told apart by their resolution.
    if (layout.dpiModes.size() <= 1)
        wanted.push_back({Item(kLinearityItem, 0), linearityLength});
    else
        for (const int dpi : layout.dpiModes)
            if (dpi > 0 && dpi <= 0xFFFF)
                wanted.push_back({Item(kLinearityItem, static_cast<uint32_t>(dpi)), linearityLength});
    for (int kind = 0; kind < kProfileKinds; ++kind)
        for (int camera = 0; camera < cameras; ++camera) {
            const int pixels = static_cast<size_t>(camera) < layout.profilePixels.size()
                                   ? layout.profilePixels[static_cast<size_t>(camera)]
                                   : 0;
            // A camera without a pixel count gets no profile entries, not even absent ones, so a
            // restore does not look at its profiles.
            if (pixels <= 0)
                continue;
            for (int channel = 0; channel < kProfileChannels; ++channel) {
                // Kind, camera and channel packed into one number: kind 2, camera 1, channel 3
                // give 0x20103. Reading and writing use the same address.
                const auto address = static_cast<uint32_t>(kind * 0x10000 + camera * 0x100 + channel);
                wanted.push_back({Buffer(kProfileBuffer, address, address, true), static_cast<uint32_t>(pixels)});
            }
        }
    Value label;
    label.kind = Kind::Label;
    label.flash = true;
    wanted.push_back({label, kLabelLength});

    for (Wanted& w : wanted) {
        if (!ReadOne(w.value, w.length)) {
            // A light profile the scanner has not got yet is one it must not
            // have after a restore; any other value it refuses it does not keep.
            if (w.value.buffer != kProfileBuffer) {
                Log_Msg_Txt("Backup: not kept by this scanner: ", Name(w.value));
                continue;
            }
            w.value.absent = true;
            // ReadOne had filled the data with zeros. It must be empty here because Parse accepts
            // an absent value only without data.
            w.value.data.clear();
        }
        values.push_back(std::move(w.value));
    }
    return true;
}

// Does not look at the absent flag; Write sorts those values out first.
int CWorkingCalibration::WriteOne(const Value& value)
{
    if (value.kind == Kind::Item)
        return WriteItem(value);
    if (value.kind == Kind::Label) {
        // Sends the text without its zero padding: "ABC" in 32 bytes goes out as 3 bytes. The
        // limit on strnlen covers a label that fills its area with no NUL.
        std::vector<uint8_t> text(value.data.begin(),
                                  value.data.begin() + static_cast<std::ptrdiff_t>(strnlen(
                                                           reinterpret_cast<const char*>(value.data.data()),
                                                           std::min<size_t>(value.data.size(), kLabelLength))));
        return m_scanner.ScanSend(text.empty() ? nullptr : text.data(), static_cast<int>(text.size()), kFlashType,
                                  kLabelStoreQualifier);
    }
    std::vector<uint8_t> copy = value.data;
    if (value.kind == Kind::StartStop) {
        // Whole records only: 8 bytes read for 2 cameras become 12 bytes to write.
        copy.assign(value.data.size() / kStartStopReadPerCamera * kStartStopWritePerCamera, 0);
        for (size_t c = 0; c < value.data.size() / kStartStopReadPerCamera; ++c) {
            uint8_t* record = copy.data() + c * kStartStopWritePerCamera;
            const uint8_t* read = value.data.data() + c * kStartStopReadPerCamera;
            // The read bytes 10 20 30 40 become 10 20 01 30 40 01.
            record[0] = read[0];
            record[1] = read[1];
            record[2] = 1;
            record[3] = read[2];
            record[4] = read[3];
            record[5] = 1;
        }
    }
    return m_scanner.ScanWriteBuffer(copy.data(), 1, value.buffer, value.writeOffset,
                                     static_cast<uint32_t>(copy.size()));
}

// Stops at the first failed write and returns its code; values written before it stay written and
// differing stays empty. A return of 0 says that the writes were accepted, so the caller must look
// at differing to learn whether the values match.
int CWorkingCalibration::Write(const std::vector<Value>& values, std::vector<std::string>& differing)
{
    differing.clear();
    bool flashWritten = false;
    // Held back until the loop is done, because storing the label must follow the writes it makes
    // permanent.
    const Value* label = nullptr;
    for (const Value& value : values) {
        if (value.kind == Kind::Label) {
            label = &value;
            continue;
        }
        // An absent one cannot be written: the restored flash and the
        // start-up after it leave none.
        if (value.absent || Holds(value))
            continue;
        Log_Msg_Txt("Restore: writing back ", Name(value));
        if (const int code = WriteOne(value); code != 0) {
            Log_Msg_Int("Restore failed : the write of " + Name(value) + " failed", code);
            return code;
        }
        // Stays set once one flash value was written.
        flashWritten = flashWritten || value.flash;
    }
    if (label != nullptr) {
        // A label that already matches is still stored after a flash write, since otherwise the
        // new values would not be kept.
        if (flashWritten || !Holds(*label)) {
            // Storing the label stores what the scanner keeps in flash.
            Log_Msg("Restore: storing the flash values again");
            if (const int code = WriteOne(*label); code != 0) {
                Log_Msg_Int("Restore failed : the store of the flash label failed", code);
                return code;
            }
            if (CommitsAfterLabel(m_scanner)) {
                if (const int code = m_scanner.ScanWriteBuffer(nullptr, 1, kCommitBuffer, 0, 0); code != 0) {
                    Log_Msg_Int("Restore failed : the commit to flash failed", code);
                    return code;
                }
            }
        }
    }
    // Rereads the whole list, including values skipped above, because a later write or the flash
    // store may have changed them.
    for (const Value& value : values)
        if (!Holds(value))
            differing.push_back(Name(value) + (value.absent ? " (none before)" : ""));
    return 0;
}

// Writes the magic, two bytes of heldAreas and then the values one after another. There is no
// count: the end of the bytes ends the list.
std::vector<uint8_t> CWorkingCalibration::Serialise(const Snapshot& snapshot)
{
    std::vector<uint8_t> out(kMagic, kMagic + kMagicSize);
    out.push_back(static_cast<uint8_t>(snapshot.heldAreas >> 8));
    out.push_back(static_cast<uint8_t>(snapshot.heldAreas & 0xFF));
    for (const Value& v : snapshot.values) {
        uint8_t header[kValueHeader];
        header[0] = static_cast<uint8_t>(v.kind);
        header[1] = v.buffer;
        WriteBe32(header + 2, v.readOffset);
        WriteBe32(header + 6, v.writeOffset);
        // Bit 0 is flash and bit 1 absent, so an absent light profile has 3.
        header[10] = static_cast<uint8_t>((v.flash ? 1 : 0) | (v.absent ? 2 : 0));
        WriteBe32(header + 11, static_cast<uint32_t>(v.data.size()));
        out.insert(out.end(), header, header + kValueHeader);
        out.insert(out.end(), v.data.begin(), v.data.end());
    }
    return out;
}

// Builds the result in a local snapshot and moves it over at the end, so the caller's snapshot is
// unchanged when the bytes are refused.
bool CWorkingCalibration::Parse(std::span<const uint8_t> bytes, Snapshot& snapshot)
{
    // The smallest valid input is 11 bytes, which gives a snapshot without values.
    if (bytes.size() < kMagicSize + 2 || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0)
        return false;
    Snapshot out;
    out.heldAreas = static_cast<uint16_t>(bytes[kMagicSize] << 8 | bytes[kMagicSize + 1]);
    size_t at = kMagicSize + 2;
    while (at < bytes.size()) {
        // Subtracting is sound because the loop condition keeps at below the size.
        if (bytes.size() - at < kValueHeader)
            return false;
        const uint8_t* h = bytes.data() + at;
        // The kinds' numbers are part of the stored form, so renumbering them would make older
        // bytes read differently.
        if (h[0] > static_cast<uint8_t>(Kind::Item) || h[10] > 3)
            return false;
        const bool absent = (h[10] & 2) != 0;
        const uint32_t size = ReadBe32(h + 11);
        // Moved before the size check, so that the check sees what is left for the data alone; h
        // still points at the header.
        at += kValueHeader;
        // Empty data and the absent flag must go together. Comparing with the remaining bytes
        // avoids a sum that could overflow: a size of 21 with 20 bytes left is refused.
        if ((size == 0) != absent || size > kMaxValue || size > bytes.size() - at)
            return false;
        Value v;
        v.kind = static_cast<Kind>(h[0]);
        v.buffer = h[1];
        v.readOffset = ReadBe32(h + 2);
        v.writeOffset = ReadBe32(h + 6);
        v.flash = (h[10] & 1) != 0;
        v.absent = absent;
        v.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        out.values.push_back(std::move(v));
    }
    snapshot = std::move(out);
    return true;
}
