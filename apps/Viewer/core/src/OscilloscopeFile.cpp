/*
 * Turns a stored oscilloscope or MTF recording into header values and colour arrays, and lists the
 * recordings in a folder. ReadOscilloscopeFile loads the bytes and ReadOscilloscopeBytes
 * interprets them: the tag gives the kind, the header up to the data pointer gives the camera byte
 * counts, and these give the pixels per line that every later split relies on. An MTF file has a
 * trailer of curves and values after its single line. Missing header keys are collected as
 * messages, while a file too short for its own header is refused. SegmentBorders and LineOf work
 * on the finished recording.
 */
#include "viewer/OscilloscopeFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "environment/ConHeader.h"

namespace qln::viewer {

namespace {

// The DataPointer key is also read from this first part, so it has to stand within these bytes.
constexpr size_t kTagBytes = 100;

OscilloscopeLoad Result(OscilloscopeLoad::Outcome outcome) {
    OscilloscopeLoad r;
    r.outcome = outcome;
    return r;
}

OscilloscopeLoad TooShort(const std::string& path) {
    OscilloscopeLoad r;
    r.outcome = OscilloscopeLoad::Outcome::Refused;
    r.error = std::string(kOscTooShortText) + path;
    return r;
}

std::string Missing(const char* name) { return std::string("Missing Information:\n") + name; }

// The bytes as text up to the first zero byte, as the tag and key readers see them.
std::string TextOf(std::span<const uint8_t> bytes) {
    size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

// A missing key does not stop the load. Required keys add a message to load.missing in the order
// read; the others take a fallback silently.
void ReadHeaderKeys(CConHeader& h, OscilloscopeLoad& load) {
    OscilloscopeRecording& r = load.recording;
    auto need = [&load](bool found, const char* name) {
        if (!found)
            load.missing.push_back(Missing(name));
    };
    need(h.GetColorScanner(r.colorScanner), "Is Color or B/W Scanner");
    need(h.GetColor(r.color), "Color");
    need(h.GetCameraUsed(r.cameraUsed), "Camera Used");
    need(h.GetCameraCount(r.cameraCount), "Camera Count");
    int scannerWidth = 0;
    const bool widthFound = h.GetScannerWidth(scannerWidth);
    // A width of 43248 gives 8.5, the same factor that is used when the key is missing.
    r.widthFactor = widthFound ? scannerWidth / 5088.0 : 8.5;
    need(h.GetCorrected(r.corrected), "Is Corrected/Uncorrected");
    need(h.GetDate(r.date), "Date");
    need(h.GetTime(r.time), "Time");
    if (!h.GetScannerId(r.scannerId))
        r.scannerId.clear();
    need(h.GetScannerName(r.scannerName), "Scanner Name");
    if (!h.GetScannerFamily(r.scannerFamily))
        r.scannerFamily = 5;
    static const char* kPixNames[4] = {"Get Camera A Pix", "Get Camera B Pix", "Get Camera C Pix",
                                       "Get Camera D Pix"};
    // Only the first four cameras report a missing key. Cameras at or beyond the camera count keep
    // 0 bytes, which makes their segments empty.
    for (int c = 0; c < 8; ++c) {
        int pixels = 0;
        if (c < 4) {
            if (r.cameraCount > c)
                need(h.GetCameraPix(c, pixels), kPixNames[c]);
        } else if (r.cameraCount > c) {
            const bool found = h.GetCameraPix(c, pixels);
            // Kept because the length of the MTF trailer depends on it.
            if (c == 4)
                r.cameraEPixFound = found;
        }
        // A negative count holds no pixels (the picture's sums count it as 0).
        r.cameraBytes[static_cast<size_t>(c)] = std::max(pixels, 0);
    }
    // Read into locals first, so the three values are stored together or not at all.
    int a = 0, b = 0, c = 0;
    if (h.GetMagnification(a, b, c))
        r.magnification = {a, b, c};
    else
        need(false, "Magnification");
    if (h.GetCenterLines(a, b, c))
        r.centerLines = {a, b, c};
    else
        need(false, "Center Lines");
    // Without the key, a width of 60000 or 48000 means 5, any other colour scanner 4, and the rest
    // 0. This uses colorScanner and the width, which must have been read before.
    if (!h.GetGeneration(r.generation))
        r.generation = widthFound && (scannerWidth == 60000 || scannerWidth == 48000) ? 5 : r.colorScanner ? 4 : 0;
    if (!h.GetFirmwareRevision(r.firmwareRevision))
        r.firmwareRevision = 0;
}

// Pixels of the cameras from their byte counts, as the picture counts them.
void ComputePixels(OscilloscopeRecording& r) {
    // pictureType must be set before the call. Type 2 counts three bytes to a pixel, so 15000
    // bytes are 5000 pixels; a remainder is dropped.
    const int bpp = r.pictureType == 2 ? 3 : 1;
    int64_t sum = 0;
    for (size_t c = 0; c < 8; ++c) {
        r.cameraPixels[c] = r.cameraBytes[c] / bpp;
        sum += r.cameraPixels[c];
    }
    // Summed in 64 bits and cut to a third of the int range, so that three bytes for each pixel
    // still fit in an int.
    r.pixelsAllCameras = static_cast<int>(std::min<int64_t>(sum, INT32_MAX / 3));
}

int32_t ReadInt32(const uint8_t* p) {
    uint32_t v = 0;
    // Copied, not cast, because the trailer's values can start at any address. The bytes are taken
    // in the machine's own order.
    std::memcpy(&v, p, sizeof v);
    return static_cast<int32_t>(v);
}

}  // namespace

// Running sums of the first seven cameras. Two cameras of 5000 pixels give 5000, then 10000 in
// every later place. The eighth camera needs no border, since it ends with the line.
std::array<int, 7> OscilloscopeRecording::SegmentBorders() const {
    std::array<int, 7> ends{};
    int sum = 0;
    for (size_t c = 0; c < 7; ++c) {
        sum += cameraPixels[c];
        ends[c] = sum;
    }
    return ends;
}

// Any colour other than 0 and 2 means green, which is also where single-channel data is stored. An
// empty array gives null, so red of such a recording is null.
const std::vector<uint8_t>* OscilloscopeRecording::ArrayOf(int colour) const {
    const std::vector<uint8_t>* a = colour == 0 ? &red : colour == 2 ? &blue : &green;
    return a->empty() ? nullptr : a;
}

const uint8_t* OscilloscopeRecording::LineOf(int colour, int line) const {
    const std::vector<uint8_t>* a = ArrayOf(colour);
    if (!a || line < 0 || pixelsAllCameras <= 0)
        return nullptr;
    // A recording of one line returns that line for every line number from 0 up.
    const size_t offset = lineCount >= 2 ? static_cast<size_t>(line) * static_cast<size_t>(pixelsAllCameras) : 0;
    if (offset + static_cast<size_t>(pixelsAllCameras) > a->size())
        return nullptr;
    return a->data() + offset;
}

OscilloscopeLoad ReadOscilloscopeBytes(std::span<const uint8_t> file, const std::string& path) {
    const std::string tags = TextOf(file.first(std::min(file.size(), kTagBytes)));
    CConHeader first;
    first.SetText(tags);
    // These kinds are reported by outcome alone and tested before the recording tags, so they win
    // if several tags are present.
    if (first.IsRawtap())
        return Result(OscilloscopeLoad::Outcome::Rawtap);
    if (first.IsNoiseTest())
        return Result(OscilloscopeLoad::Outcome::NoiseTest);
    if (first.IsLightProfile())
        return Result(OscilloscopeLoad::Outcome::LightProfile);
    const bool mtf = first.IsMtf();
    if (!first.IsOscilloscope() && !mtf)
        return Result(OscilloscopeLoad::Outcome::NotRecording);

    // A header length beyond the file, or none, leaves no data part.
    const int dataPointer = first.GetDataPointer();
    // A pointer equal to the file size passes here; the empty data part is then refused by the
    // length checks below.
    if (dataPointer <= 0 || static_cast<size_t>(dataPointer) > file.size())
        return TooShort(path);
    OscilloscopeLoad load;
    load.outcome = OscilloscopeLoad::Outcome::Shown;
    OscilloscopeRecording& r = load.recording;
    r.mtf = mtf;
    CConHeader h;
    // Parsed a second time because the first text ends after 100 bytes at the latest.
    h.SetText(TextOf(file.first(static_cast<size_t>(dataPointer))));
    ReadHeaderKeys(h, load);

    r.shownColor = r.colorScanner && r.corrected ? 2 : 1;
    // Must be settled before ComputePixels, which divides by the bytes per pixel that pictureType
    // implies.
    if (r.color == 4) {
        r.shownColor = 4;
        r.pictureType = 1;
    } else {
        r.pictureType = 2;
    }
    // Compares the first 12 characters only, so longer names with this start match as well.
    r.halfZoomJumps = r.scannerName.compare(0, 12, "PELTAN Tx 36") == 0;
    ComputePixels(r);
    if (r.pixelsAllCameras <= 0)
        return TooShort(path);

    const std::span<const uint8_t> rest = file.subspan(static_cast<size_t>(dataPointer));
    const int bpp = r.pictureType == 2 ? 3 : 1;
    size_t dataLength = rest.size();
    // An MTF file has exactly one line here and its trailer behind it; in other recordings
    // everything after the header is samples.
    if (mtf) {
        dataLength = static_cast<size_t>(r.pixelsAllCameras) * static_cast<size_t>(bpp);
        if (dataLength > rest.size())
            return TooShort(path);
    }
    const std::span<const uint8_t> data = rest.first(dataLength);
    r.dataLength = static_cast<int>(dataLength);
    // Interleaved triples are split into three arrays: 15002 bytes give 5000 samples each and the
    // last 2 bytes are dropped. Each array gets 10 extra zero bytes that width does not count.
    if (r.color == 254 || r.color == 3) {
        const size_t w = dataLength / 3;
        r.width = static_cast<int>(w);
        r.red.assign(w + 10, 0);
        r.green.assign(w + 10, 0);
        r.blue.assign(w + 10, 0);
        for (size_t i = 0; i < w; ++i) {
            r.red[i] = data[3 * i];
            r.green[i] = data[3 * i + 1];
            r.blue[i] = data[3 * i + 2];
        }
    } else {
        r.width = static_cast<int>(dataLength);
        r.green.assign(dataLength + 10, 0);
        std::copy(data.begin(), data.end(), r.green.begin());
    }
    // One stride for every line: the pixels of all cameras.
    r.lineCount = std::max(r.width / r.pixelsAllCameras, 1);
    // Less than one full line is refused. An incomplete line after a full one is just not counted:
    // width 12500 with 5000 pixels gives 2 lines.
    if (r.width < r.pixelsAllCameras)
        return TooShort(path);

    // The trailer counts three bytes to a pixel whatever the colour, so the pixels are computed
    // again. For colour 4, 15000 camera bytes were 15000 pixels and now become 5000, while
    // dataLength keeps the old 15000 and still marks where the trailer starts.
    if (mtf) {
        r.pictureType = 2;
        ComputePixels(r);
        if (r.pixelsAllCameras <= 0)
            return TooShort(path);
        const int w = r.pixelsAllCameras;
        r.width = w;
        r.dataLength = 3 * w;
        r.lineCount = 1;
        const size_t n = r.cameraCount > 4 && r.cameraEPixFound ? 8 : 4;
        // Five curves of w bytes, three 4-byte integers, then n - 1 doubles and n - 1 flag bytes.
        // With w = 5000 and n = 4 that is 25000 + 12 + 24 + 3 = 25039. The reads below advance p
        // through this same layout, so both must change together.
        const size_t trailer = 5 * static_cast<size_t>(w) + 3 * 4 + (n - 1) * sizeof(double) + (n - 1);
        const std::span<const uint8_t> tail = rest.subspan(dataLength);
        // The only bounds check for the reads through p; bytes beyond the trailer are ignored.
        if (tail.size() < trailer)
            return TooShort(path);
        const uint8_t* p = tail.data();
        for (auto& curve : r.mtfCurves) {
            curve.assign(p, p + w);
            p += w;
        }
        for (int32_t& v : r.mtfValues) {
            v = ReadInt32(p);
            p += 4;
        }
        r.transitionValues.resize(n - 1);
        for (double& d : r.transitionValues) {
            std::memcpy(&d, p, sizeof d);
            p += sizeof d;
        }
        r.transitionFlags.assign(p, p + (n - 1));
    }
    return load;
}

OscilloscopeLoad ReadOscilloscopeFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Result(OscilloscopeLoad::Outcome::Unreadable);
    const auto size = std::filesystem::file_size(path, ec);
    // The size limit is applied before the buffer is allocated.
    if (ec || size > kMaxOscilloscopeFileBytes)
        return Result(OscilloscopeLoad::Outcome::Unreadable);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Result(OscilloscopeLoad::Outcome::Unreadable);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only what was really read; a short read then meets the length checks in
    // ReadOscilloscopeBytes.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return ReadOscilloscopeBytes(bytes, path);
}

std::string OscilloscopeFileEntry::Describe() const {
    return std::to_string(resolution) + "dpi " + (colour ? "Color" : "Gray") + " " +
           (adjusted ? "Adjusted" : "Unadjusted");
}

// Everything comes from the file name: "Oscil_Gray_Unadjusted_600.con" gives gray, unadjusted and
// 600. Without those words the entry counts as colour and adjusted; without an underscore, or
// without digits after the last one, the resolution is 0.
OscilloscopeFileEntry OscilloscopeEntryOf(const std::string& path) {
    OscilloscopeFileEntry e;
    e.path = path;
    std::string title = std::filesystem::path(path).stem().string();
    std::string lower = title;
    // The unsigned char parameter matters, since tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    e.adjusted = lower.find("unadjust") == std::string::npos;
    e.colour = lower.find("gray") == std::string::npos;
    const size_t us = title.rfind('_');
    e.resolution = us == std::string::npos ? 0 : std::atoi(title.c_str() + us + 1);
    return e;
}

// An empty name means the current folder. A folder that cannot be opened gives an empty list, and
// an error on the way ends the list with the names found so far.
std::vector<OscilloscopeFileEntry> ListOscilloscopeFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code fileEc;
        // Ten characters are the prefix plus the extension, so the two cannot overlap. Case is
        // ignored.
        if (lower.size() < 10 || lower.compare(0, 6, "oscil_") != 0 || !lower.ends_with(".con") ||
            !it->is_regular_file(fileEc))
            continue;
        names.push_back(it->path().string());
    }
    // Directory order is unspecified. The sort compares characters, not numbers, so "_1200" comes
    // before "_300".
    std::sort(names.begin(), names.end());
    std::vector<OscilloscopeFileEntry> entries;
    for (const std::string& n : names)
        entries.push_back(OscilloscopeEntryOf(n));
    return entries;
}

}  // namespace qln::viewer
