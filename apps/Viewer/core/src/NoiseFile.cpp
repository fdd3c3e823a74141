/*
 * Reads and writes noise measurements, finds the stretches where samples leave a tolerance band
 * around the average, and paints the result into a pixel buffer. LoadNoiseFile reads the file and
 * ParseNoiseFile chooses between the binary layout and the text-headed one; both fill a NoiseData
 * with up to three colour planes, a monochrome scan using the middle one. DrawNoisePlot runs the
 * drawing chain: band, runs, marks, then pixels. Band and marks must be computed before painting,
 * since the painter only draws what it is given.
 */
#include "viewer/NoiseFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"
#include "Sharedstate/Logger.h"
#include "platform/atomic_file.h"
#include "viewer/ResultFile.h"

namespace qln::viewer {

namespace {

constexpr std::string_view kNoiseTag = "[Noise Test]";
constexpr size_t kHeader = 48;
constexpr size_t kTrailer = kNoiseBinaryTrailerSize;

// memcpy allows an unaligned offset and keeps the machine's byte order. The caller must make sure
// that four bytes exist at `at`.
int32_t ReadInt(std::span<const uint8_t> b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The bytes up to the first zero of the first `n`, as text.
std::string_view StartText(std::span<const uint8_t> b, size_t n) {
    n = std::min(n, b.size());
    const char* p = reinterpret_cast<const char*>(b.data());
    const void* zero = std::memchr(p, 0, n);
    return {p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : n};
}

// The count a plane really gets: the declared one, cut to the bytes present
// and to the plane's size.
int CutCount(int declared, long long present, NoiseLoadResult& result) {
    // `present` can be negative when a file ends before its last plane; it then counts as nothing
    // held.
    const long long held = std::clamp<long long>(present, 0, kNoisePlaneMax);
    if (declared <= 0)
        return 0;
    if (declared <= held)
        return declared;
    // The note is filled only when samples are lost: 5000 declared with 4000 held returns 4000 and
    // sets cutText, which ParseNoiseFile logs.
    result.declaredCount = declared;
    result.cutText = "Noise file declares " + std::to_string(declared) + " samples per plane; " +
                     std::to_string(held) + " are read";
    return static_cast<int>(held);
}

// An offset behind the end or a count of zero or less gives an empty plane, and a length beyond
// the end is shortened, so callers may pass offsets computed from declared sizes.
std::vector<uint8_t> Slice(std::span<const uint8_t> b, size_t at, int n) {
    if (at >= b.size() || n <= 0)
        return {};
    const size_t len = std::min(static_cast<size_t>(n), b.size() - at);
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len)};
}

// Expects a 48-byte header, the samples and a fixed-size trailer. `out` is replaced only on
// success, so after a refusal the caller's data is unchanged.
NoiseLoadResult ParseBinary(std::span<const uint8_t> b, NoiseData& out) {
    NoiseLoadResult r;
    if (b.size() < kHeader + kTrailer) {
        r.status = NoiseLoadStatus::TooShort;
        r.error = "The file is too short for a noise file (" + std::to_string(b.size()) + " bytes).";
        return r;
    }
    NoiseData d;
    // Can't wrap below zero, because the size check above guarantees room for header and trailer.
    const long long between = static_cast<long long>(b.size() - kHeader - kTrailer);
    const size_t trailer = b.size() - kTrailer;
    d.colour = b[trailer + 17] == 1;
    const std::string_view text = StartText(b.subspan(trailer), 17);
    d.scannerText.assign(text.substr(0, 16));
    d.width = kNoiseBinaryWidthSu;
    const int declared = ReadInt(b, 28);
    if (d.colour) {
        // The planes lie one after the other, a third of the bytes between
        // header and trailer each.
        const long long planeLength = between / 3;
        // With 30000 bytes between header and trailer the planes start at 48, 10048 and 20048,
        // whatever count is declared. The declared count only limits how much of each is taken.
        d.count = CutCount(declared, planeLength, r);
        for (int c = 0; c < 3; ++c)
            d.planes[static_cast<size_t>(c)] = Slice(b, kHeader + static_cast<size_t>(c * planeLength), d.count);
    } else {
        d.count = CutCount(declared, between, r);
        // A monochrome scan lives in plane 1, where NoiseFileBytes looks for it when writing.
        d.planes[1] = Slice(b, kHeader, d.count);
    }
    out = std::move(d);
    r.status = NoiseLoadStatus::Loaded;
    return r;
}

// The DataPointer has to stand in the first 100 bytes; it tells how long the header is, and the
// header is then parsed again in full for the other fields. As in ParseBinary, `out` changes only
// on success.
NoiseLoadResult ParseCon(std::span<const uint8_t> b, NoiseData& out) {
    NoiseLoadResult r;
    CConHeader h;
    const std::string start(StartText(b, 100));
    h.SetText(start);
    const int dataPointer = h.GetDataPointer();
    if (dataPointer <= 0 || dataPointer > CConHeader::kMaxDataPointer || static_cast<size_t>(dataPointer) > b.size()) {
        r.status = NoiseLoadStatus::TooShort;
        r.error = "The noise file's header is longer than the file or has no DataPointer.";
        return r;
    }
    NoiseData d;
    d.header.assign(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(dataPointer));
    h.SetText(d.header);
    bool colour = false;
    (void)h.GetColorScanner(colour);
    d.colour = colour;
    int declared = 0;
    (void)h.GetWidth(declared);
    int scannerWidth = 0;
    // A header without a scanner width gives width 0, and scannerWidth then takes part in the
    // generation fallback below.
    d.width = h.GetScannerWidth(scannerWidth) ? scannerWidth / kScannerWidthPerSu : 0.0;
    // A missing generation is derived from the width first: 60000 or 48000 gives 5, otherwise a
    // colour scanner gives 4 and a monochrome one 0.
    if (!h.GetGeneration(d.generation))
        d.generation = (scannerWidth == 60000 || scannerWidth == 48000) ? 5 : (colour ? 4 : 0);
    if (!h.GetFirmwareRevision(d.firmwareRevision))
        d.firmwareRevision = 0;
    (void)h.GetDate(d.date);
    (void)h.GetTime(d.time);
    (void)h.GetScannerId(d.scannerId);
    (void)h.GetScannerName(d.scannerName);
    const long long data = static_cast<long long>(b.size()) - dataPointer;
    const size_t at = static_cast<size_t>(dataPointer);
    if (colour) {
        // The planes stand `declared` bytes apart; the last one present
        // decides how many samples every plane gets.
        const long long stride = std::max(declared, 0);
        // What is left for the third plane limits all three. With 1000 declared and 2600 data
        // bytes, 600 remain for it, so each plane gets 600 samples while still starting 1000 bytes
        // apart.
        const long long present = std::min(data - 2 * stride, stride);
        d.count = CutCount(declared, present, r);
        for (size_t c = 0; c < 3; ++c)
            d.planes[c] = Slice(b, at + c * static_cast<size_t>(stride), d.count);
        // The gray plane is taken only when four complete planes are present; a cut file leaves it
        // empty.
        if (d.count > 0 && d.count == declared && data >= 4 * stride)
            d.gray = Slice(b, at + 3 * static_cast<size_t>(stride), d.count);
    } else {
        d.count = CutCount(declared, data, r);
        d.planes[1] = Slice(b, at, d.count);
    }
    out = std::move(d);
    r.status = NoiseLoadStatus::Loaded;
    return r;
}

}  // namespace

// An index outside 0 to 2 is moved to the nearest plane. The returned reference is valid only as
// long as this NoiseData and its planes are.
const std::vector<uint8_t>& NoiseData::Plane(int colourIndex) const {
    return planes[static_cast<size_t>(std::clamp(colourIndex, 0, 2))];
}

// With entry Open the file must prove its kind, by the kind byte or by the tag, or it is turned
// away as NotNoise. With another entry the tag alone chooses the parser, and a file without it is
// taken as binary.
NoiseLoadResult ParseNoiseFile(std::span<const uint8_t> bytes, NoiseFileEntry entry, NoiseData& out) {
    const bool tagIn48 = StartText(bytes, kHeader).find(kNoiseTag) != std::string_view::npos;
    NoiseLoadResult r;
    if (entry == NoiseFileEntry::Open) {
        // The size is tested first because byte 11 is read next. A tag within the first 48 bytes
        // overrides the kind byte and sends the file to ParseCon.
        if (bytes.size() >= kHeader && bytes[11] == LegacyBinaryHeader::kNoiseTest && !tagIn48)
            r = ParseBinary(bytes, out);
        else if (StartText(bytes, 100).find(kNoiseTag) != std::string_view::npos)
            r = ParseCon(bytes, out);
        else {
            r.status = NoiseLoadStatus::NotNoise;
            r.error = kNotNoiseFileText;
            return r;
        }
    } else {
        r = tagIn48 ? ParseCon(bytes, out) : ParseBinary(bytes, out);
    }
    if (!r.cutText.empty())
        Log_Msg(r.cutText);
    return r;
}

NoiseLoadResult LoadNoiseFile(const std::string& path, NoiseFileEntry entry, NoiseData& out) {
    NoiseLoadResult r;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        r.error = "Cannot open file " + path + ".";
        return r;
    }
    // The planes' places depend on the file's whole length, so it is read
    // whole; anything this large is no noise measurement.
    constexpr size_t kMaxFile = 64u << 20;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        // Tested before the chunk is appended, so the buffer doesn't grow beyond 64 MiB.
        if (bytes.size() + got > kMaxFile) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // The error flag has to be fetched before fclose, after which the stream may not be used.
    const bool failed = std::ferror(in) != 0;
    if (tooLarge) {
        std::fclose(in);
        r.status = NoiseLoadStatus::TooShort;
        r.error = "The file is too large for a noise file.";
        return r;
    }
    std::fclose(in);
    if (failed) {
        r.error = "Cannot open file " + path + ".";
        return r;
    }
    return ParseNoiseFile(bytes, entry, out);
}

// Builds the file image in the layout the data came from: a stored text header is written back
// followed by the planes, while an empty header leads to a binary header, the planes and a
// trailer.
std::vector<uint8_t> NoiseFileBytes(const NoiseData& d) {
    const int n = std::max(0, d.count);
    auto plane = [&](int c, std::vector<uint8_t>& out) {
        const std::vector<uint8_t>& p = d.Plane(c);
        const size_t have = std::min(p.size(), static_cast<size_t>(n));
        out.insert(out.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(have));
        // Short planes are filled up with zeros, so each takes exactly n bytes. ParseBinary
        // divides the space evenly and would otherwise find the later planes in the wrong place.
        out.insert(out.end(), static_cast<size_t>(n) - have, 0);
    };
    std::vector<uint8_t> out;
    if (!d.header.empty()) {
        const std::string_view text(d.header.c_str());
        out.assign(text.begin(), text.end());
    } else {
        out.assign(kHeader, 0);
        std::memset(out.data(), 0x80, 4);
        // Seven bytes cover the six letters and their zero byte, filling offsets 4 to 10, directly
        // before the kind byte at 11.
        std::memcpy(out.data() + 4, "QUILLO", 7);
        out[11] = LegacyBinaryHeader::kNoiseTest;
        PutInt(out, 12, 48);
        PutInt(out, 16, 100);
        // ParseBinary reads the sample count back from this offset.
        PutInt(out, 28, n);
        PutInt(out, 36, 1);
    }
    if (d.colour) {
        for (int c = 0; c < 3; ++c)
            plane(c, out);
    } else {
        plane(1, out);
    }
    if (d.header.empty()) {
        uint8_t trailer[kTrailer] = {};
        // At most 16 name bytes are copied into the zeroed trailer, so byte 16 stays zero and ends
        // the name before the colour flag at 17.
        std::memcpy(trailer, d.scannerText.data(), std::min<size_t>(d.scannerText.size(), 16));
        trailer[17] = d.colour ? 1 : 0;
        out.insert(out.end(), trailer, trailer + kTrailer);
    }
    return out;
}

bool SaveNoiseFile(const std::string& path, const NoiseData& data, std::string* error) {
    const std::vector<uint8_t> bytes = NoiseFileBytes(data);
    plat::AtomicFile file(path);
    // The steps stop at the first failure, so Commit is reached only after a complete write. If
    // the file object holds no error number, EIO supplies the message.
    if (!file.IsOpen() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        if (error)
            *error = "Cannot save file " + path + ": " + std::strerror(file.Error() ? file.Error() : EIO);
        return false;
    }
    return true;
}

double NoiseUnitFactor(NoiseUnit unit) {
    switch (unit) {
    case NoiseUnit::Inch: return 4.24;
    case NoiseUnit::Cm: return 10.7696;
    default: return 1.0;
    }
}

NoiseUnit NoiseUnitFromText(const std::string& text) {
    std::string t;
    for (char c : text)
        t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t == "SU")
        return NoiseUnit::SU;
    if (t == "INCH")
        return NoiseUnit::Inch;
    // Unknown text counts as centimetres, the same unit ReadNoiseUnit falls back to.
    return NoiseUnit::Cm;
}

NoiseUnit ReadNoiseUnit() {
    std::string value;
    if (!ReadTestIniValue("Miscellaneous", "Unit", "CM", value))
        value = "CM";
    return NoiseUnitFromText(value);
}

// The limit is a percentage around the average: average 150 with limit 20 gives 120 to 180, with
// integer division dropping fractions. With no samples the average keeps its initial value.
NoiseBand ComputeNoiseBand(const uint8_t* plane, int count, int limit) {
    NoiseBand band;
    if (count > 0 && plane) {
        long long sum = 0;
        for (int i = 0; i < count; ++i)
            sum += plane[i];
        band.average = static_cast<int>(sum / count);
    }
    band.lower = (100 - limit) * band.average / 100;
    band.upper = (limit + 100) * band.average / 100;
    return band;
}

// Collects the stretches below and above the band within first up to but not including last. With
// lower bound 100, the samples 120, 90, 80, 95, 110 give one dip with start 1, end 4, extreme
// index 2 and value 80. The end is the first sample back inside, or `last` for a run still open
// there.
std::vector<NoiseRun> FindNoiseRuns(const uint8_t* plane, int count, int first, int last, const NoiseBand& band) {
    std::vector<NoiseRun> runs;
    first = std::max(first, 0);
    last = std::min(last, count);
    if (!plane || first >= last)
        return runs;
    NoiseRun dip, peak;
    bool inDip = false, inPeak = false;
    const int lower = band.lower, upper = band.upper;
    for (int i = first; i < last; ++i) {
        // Outside any run, the samples inside the band (nearly all of them)
        // change nothing: pass over them in one tight loop.
        if (!inDip && !inPeak) {
            while (i < last && plane[i] >= lower && plane[i] <= upper)
                ++i;
            // The skip loop can use up the range; without this break the next line would read
            // plane[last].
            if (i == last)
                break;
        }
        const int v = plane[i];
        // Dips and peaks are followed by two independent chains, so one sample can close a dip and
        // open a peak. A jump from 80 to 200 does both at the same index.
        if (inDip && v >= band.lower) {
            dip.end = i;
            runs.push_back(dip);
            inDip = false;
        } else if (inDip && v < dip.value) {
            // The comparison is strict, so the first of several equally low samples marks the run.
            dip.index = i;
            dip.value = v;
        } else if (!inDip && v < band.lower) {
            dip = NoiseRun{true, i, i + 1, i, v};
            inDip = true;
        }
        if (inPeak && v <= band.upper) {
            peak.end = i;
            runs.push_back(peak);
            inPeak = false;
        } else if (inPeak && v > peak.value) {
            peak.index = i;
            peak.value = v;
        } else if (!inPeak && v > band.upper) {
            peak = NoiseRun{false, i, i + 1, i, v};
            inPeak = true;
        }
    }
    // A run still open at the end of the range is closed at its last sample.
    if (inDip) {
        dip.end = last;
        runs.push_back(dip);
    }
    if (inPeak) {
        peak.end = last;
        runs.push_back(peak);
    }
    // Runs are stored when they close; sorting puts them in order of their start, and equal starts
    // keep the order of closing.
    std::stable_sort(runs.begin(), runs.end(), [](const NoiseRun& a, const NoiseRun& b) { return a.start < b.start; });
    return runs;
}

// Here `last` is inclusive, unlike the range FindNoiseRuns takes. With 1000 samples a view from 25
// to 100 percent gives 250 to 999.
NoiseRange VisibleNoiseRange(double viewStart, double viewEnd, int count) {
    NoiseRange r;
    r.first = std::max(0, static_cast<int>(viewStart / 100.0 * count));
    r.last = std::min(static_cast<int>(viewEnd / 100.0 * count), count - 1);
    return r;
}

// Gives the lowest and highest sample for each pixel column from 0 to W inclusive. At 10000
// samples, width 500 and zoom 4 a column covers 5 samples. Columns that fall outside the data are
// left out, so the result may be shorter than W + 1 and each entry carries its own x.
std::vector<NoiseColumn> NoiseProfileColumns(const uint8_t* plane, int count, const NoiseRange& range, int W,
                                             int zoom) {
    std::vector<NoiseColumn> columns;
    if (!plane || count <= 0 || W <= 0)
        return columns;
    const double s = static_cast<double>(count) / W / std::max(zoom, 1);
    columns.reserve(static_cast<size_t>(W) + 1);
    auto column = [&](int x, long long a, long long b) {
        a = std::max<long long>(a, 0);
        // A column covers at least one sample, which matters when zooming in makes the step
        // smaller than 1.
        b = std::min<long long>(std::max(b, a + 1), count);
        if (a >= b)
            return;
        const auto [lo, hi] = std::minmax_element(plane + a, plane + b);
        columns.push_back({x, *lo, *hi});
    };
    if (range.first < count / 2) {
        double p = range.first;
        for (int x = 0; x <= W; ++x, p += s)
            column(x, static_cast<long long>(p), static_cast<long long>(p + s));
    } else {
        // In the right half the columns are laid out backwards from the end of the range, so the
        // last visible sample sits at the right edge. The + 1 turns the inclusive end into an
        // exclusive one.
        double e = range.last + 1;
        for (int i = 0; i <= W; ++i, e -= s)
            column(W - i, static_cast<long long>(e - s), static_cast<long long>(e));
    }
    return columns;
}

std::vector<NoiseMark> NoiseMarks(const std::vector<NoiseRun>& runs, const NoiseBand& band, int first, int last,
                                  int W, int H) {
    std::vector<NoiseMark> marks;
    if (last <= first)
        return marks;
    for (const NoiseRun& run : runs) {
        NoiseMark m;
        m.dip = run.dip;
        m.index = run.index;
        m.value = run.value;
        // Index 499 in a range of 0 to 1000 on 500 pixels lands at x = 250. Multiplying in double
        // avoids integer overflow for long scans, and the empty range was excluded above because
        // it would divide by zero.
        m.x = static_cast<int>(static_cast<double>(run.index - first + 1) * W / (last - first));
        // A dip's mark starts at its lowest value, a peak's at the average line. For a dip value
        // of 100 and height 256 that is row 155.
        m.y0 = ((255 - (run.dip ? run.value : band.average)) * H) / 256;
        marks.push_back(m);
    }
    return marks;
}

std::string NoiseMarkLabel(int index, double widthSu, int count, NoiseUnit unit) {
    char text[64];
    // Turns the sample index into a distance along the scan width: index 500 of 1000 at width 12
    // is 6.0, which in inches becomes 25.44 and prints as "25.4".
    const double su = count > 0 ? index * widthSu / count : 0.0;
    std::snprintf(text, sizeof text, "%1.1f", su * NoiseUnitFactor(unit));
    return text;
}

// Paints in layers whose order matters: white ground and black frame, profile, inverted grid, band
// lines, then marks. The grid inverts what is already there, so band and marks must follow it to
// keep their colours. Without samples the picture stops at the frame.
void PaintNoisePlot(const uint8_t* plane, int count, const NoiseRange& range, int zoom, double gridStep,
                    const NoiseBand* band, const std::vector<NoiseMark>& marks, uint32_t marker, int W, int H,
                    std::vector<uint32_t>& px) {
    W = std::max(W, 0);
    H = std::max(H, 0);
    px.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0xFFFFFFu);
    auto at = [&](int x, int y) -> uint32_t* {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return nullptr;
        return &px[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)];
    };
    auto set = [&](int x, int y, uint32_t c) {
        if (uint32_t* p = at(x, y))
            *p = c;
    };
    for (int x = 0; x < W; ++x) {
        set(x, 0, 0);
        set(x, H - 1, 0);
    }
    for (int y = 0; y < H; ++y) {
        set(0, y, 0);
        set(W - 1, y, 0);
    }
    if (!plane || count <= 0 || W == 0 || H == 0)
        return;
    // The profile: black above the column's maximum, grey down to its minimum.
    for (const NoiseColumn& c : NoiseProfileColumns(plane, count, range, W, zoom)) {
        // NoiseProfileColumns also delivers a column at x = W. Writing it would run into the next
        // row, or past the buffer in the last one.
        if (c.x >= W)
            continue;
        // With height 256, maximum 200 and minimum 180, rows 0 to 55 turn black and 56 to 75 grey,
        // and the rows below stay as they were.
        const int y1 = std::clamp((256 - c.max) * H / 256, 0, H);
        const int y2 = std::clamp((256 - c.min) * H / 256, 0, H);
        for (int y = 0; y < y1; ++y)
            px[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(c.x)] = 0;
        for (int y = y1; y < y2; ++y)
            px[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(c.x)] = 0x646464u;
    }
    // The grid inverts what lies beneath; every fifth line is drawn again
    // one pixel lower (twice at one place would undo itself).
    auto invert = [&](int y) {
        if (y < 0 || y >= H)
            return;
        for (int x = 0; x < W; ++x)
            px[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] ^= 0xFFFFFFu;
    };
    for (int i = 1; i <= 19; ++i) {
        const int y = H - static_cast<int>(i * gridStep);
        invert(y);
        if (i % 5 == 0)
            invert(y + 1);
    }
    if (!band)
        return;
    // The upper line is drawn as the mirror of the lower one about the average, so average 150 and
    // lower 120 put it at 180.
    const NoiseBand& b = *band;
    for (int x = 0; x < W; ++x) {
        set(x, (256 - (2 * b.average - b.lower)) * H / 256, 0xFF0000u);
        set(x, (256 - b.average) * H / 256, 0x00FF00u);
        set(x, (256 - b.lower) * H / 256, 0xFF0000u);
    }
    // Each triangle's rows clipped to the picture once, not pixel by pixel.
    for (const NoiseMark& m : marks)
        for (int k = 1; k <= 19; ++k) {
            // The triangle has its tip one row below y0 and widens downwards by a pixel on each
            // side per row, from 1 pixel at k = 1 to 37 at k = 19.
            const int y = m.y0 + k;
            if (y < 0 || y >= H)
                continue;
            // A row lying wholly beside the picture ends up with x0 greater than x1, so the loop
            // below paints nothing.
            const int x0 = std::max(m.x - (k - 1), 0), x1 = std::min(m.x + (k - 1), W - 1);
            uint32_t* row = &px[static_cast<size_t>(y) * static_cast<size_t>(W)];
            for (int x = x0; x <= x1; ++x)
                row[x] = marker;
        }
}

NoisePlot DrawNoisePlot(const NoiseData& data, int colourIndex, double viewStart, double viewEnd, int zoom, int limit,
                        int W, int H, std::vector<uint32_t>& px) {
    NoisePlot plot;
    const std::vector<uint8_t>& plane = data.Plane(colourIndex);
    // The stored count may exceed the plane's length, so the smaller one bounds the reads that
    // follow.
    const int count = std::min<int>(data.count, static_cast<int>(plane.size()));
    static constexpr uint32_t kMarker[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
    const uint32_t marker = kMarker[std::clamp(colourIndex, 0, 2)];
    const double step = std::max(H, 0) / (data.colour ? 13.0 : 20.0);
    // With no samples or no area a null plane is passed, which still sizes and clears the buffer
    // and draws the frame where there is room.
    if (count <= 0 || W <= 0 || H <= 0) {
        PaintNoisePlot(nullptr, 0, {}, zoom, step, nullptr, {}, marker, W, H, px);
        return plot;
    }
    plot.band = ComputeNoiseBand(plane.data(), count, limit);
    const NoiseBand& b = plot.band;
    // first and last form a range with an exclusive end, used for the runs and for placing the
    // marks. The painter gets its own range from VisibleNoiseRange, whose end is inclusive.
    plot.first = std::max(0, static_cast<int>(static_cast<long long>(count) * viewStart / 100));
    plot.last = std::min(count, static_cast<int>(static_cast<long long>(count) * viewEnd / 100));
    plot.marks = NoiseMarks(FindNoiseRuns(plane.data(), count, plot.first, plot.last, b), b, plot.first, plot.last, W, H);
    PaintNoisePlot(plane.data(), count, VisibleNoiseRange(viewStart, viewEnd, count), zoom, step, &plot.band,
                   plot.marks, marker, W, H, px);
    return plot;
}

}  // namespace qln::viewer
