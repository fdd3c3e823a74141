/*
 * Loads a noise measurement into four sample planes (red, green, blue, gray) and prepares its
 * plot, marks and view window. The loaders read the whole file, the tag picks the .con or the
 * binary path, and both end in Take, which sizes and fills the planes. ComputeAverages then works
 * on those planes, so it has to run after Take. The plot functions keep no state and take plane,
 * centre and zoom from the caller. The view methods keep centre and zoom consistent with the
 * sample count and convert them to and from a scroll bar.
 */
#include "viewer/NoiseTestData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "Sharedstate/Logger.h"
#include "environment/ConHeader.h"
#include "viewer/ResultFile.h"

namespace qln::viewer {

namespace {

constexpr std::string_view kNoiseTag = "[Noise Test]";
// A gray plane is there when more than this many bytes follow blue.
constexpr long long kGrayPlaneAfterBlue = 100;

// Looks only at the text before the first zero byte and within n bytes. The 12-character tag must
// fit completely: with n = 48 it may start at offset 36 at the latest.
bool TagIn(std::span<const uint8_t> bytes, size_t n) {
    n = std::min(n, bytes.size());
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const void* zero = std::memchr(p, 0, n);
    const std::string_view text(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : n);
    return text.find(kNoiseTag) != std::string_view::npos;
}

// The planes' places depend on the file's length, so it is read whole; a
// file this large is no noise measurement.
constexpr uintmax_t kMaxNoiseFile = 64u << 20;

bool ReadWholeNoiseFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxNoiseFile)
        return false;
    int error = 0;
    // One byte more than the size tells a file that grew meanwhile.
    if (!ReadFileStart(path, static_cast<size_t>(size) + 1, bytes, error))
        return false;
    // A file of exactly the limit that grew comes back one byte too long and is refused here.
    return bytes.size() <= kMaxNoiseFile;
}

// Cuts to one character less than kNoiseTestTextSize, and puts kNoiseTestEmptyText in place of an
// empty text.
std::string Text50(const std::string& text) {
    if (text.empty())
        return kNoiseTestEmptyText;
    return text.substr(0, kNoiseTestTextSize - 1);
}

}  // namespace

// Clearing first means that a count of 0 leaves no samples of an earlier load behind. The result
// speaks for the three colour planes only; whether gray holds data is told by grayPresent.
bool NoiseTestData::AllocatePlanes() {
    for (auto& p : planes)
        p.clear();
    if (count > 0)
        for (auto& p : planes)
            p.assign(static_cast<size_t>(count), 0);
    return !planes[0].empty() && !planes[1].empty() && !planes[2].empty();
}

const uint8_t* NoiseTestData::Plane(int c) const {
    size_t index = 0;
    switch (c) {
    case kNoiseTestRed: index = 0; break;
    case kNoiseTestGreen: index = 1; break;
    case kNoiseTestBlue: index = 2; break;
    case kNoiseTestGray:
        // The gray plane is allocated along with the others, so its size cannot tell whether the
        // file had one.
        if (!grayPresent)
            return nullptr;
        index = 3;
        break;
    default: return nullptr;
    }
    // Callers read count samples from the pointer, so a plane shorter than that is not handed out.
    if (count <= 0 || planes[index].size() < static_cast<size_t>(count))
        return nullptr;
    return planes[index].data();
}

int NoiseTestData::GetAverage() const {
    switch (selectedColour) {
    case kNoiseTestRed: return averages[0];
    case kNoiseTestGreen: return averages[1];
    case kNoiseTestBlue: return averages[2];
    case kNoiseTestGray: return averages[3];
    default: return 0;
    }
}

void NoiseTestData::ComputeAverages() {
    averages = {};
    // Also keeps the division below from dividing by zero.
    if (count <= 0)
        return;
    auto rounded = [&](size_t p) {
        long long sum = 0;
        for (uint8_t v : planes[p])
            sum += v;
        // Adding half the count rounds to the nearest whole number: sum 10 over 4 samples gives
        // (10 + 2) / 4 = 3.
        return static_cast<int>((sum + count / 2) / count);
    };
    // A measurement without colour has its average in the green slot alone; GetAverage returns 0
    // for the other selections.
    if (!colour) {
        averages[1] = rounded(1);
        return;
    }
    for (size_t p = 0; p < 3; ++p)
        averages[p] = rounded(p);
    if (grayPresent)
        averages[3] = rounded(3);
}

// Replaces count, width, colour and planes. The stride is the distance between planes in the file,
// which may differ from the number of samples taken.
void NoiseTestData::Take(NoiseData&& d, std::span<const uint8_t> conBytes, int stride) {
    colour = d.colour;
    count = std::max(d.count, 0);
    width = d.width;
    grayPresent = false;
    (void)AllocatePlanes();
    // A source plane shorter than count fills only its start; the zeros from AllocatePlanes stay
    // behind it.
    for (size_t p = 0; p < 3 && count > 0; ++p)
        std::copy_n(d.planes[p].begin(), std::min(d.planes[p].size(), static_cast<size_t>(count)), planes[p].begin());
    // The gray plane stands a plane's stride after blue; only the bytes
    // present are taken, the rest of the plane stays 0.
    const size_t at = d.header.size() + 3 * static_cast<size_t>(std::max(stride, 0));
    // The binary path passes no bytes and stops here. The size test must come before the
    // subtraction below, which is unsigned and would wrap.
    if (d.header.empty() || !colour || count <= 0 || conBytes.size() <= at)
        return;
    // With a header of 1000 bytes and a stride of 5000, gray starts at 16000; a file of 20000
    // bytes leaves 4000. For a count of 5000, 4000 samples are copied and the last 1000 stay 0.
    const long long rest = static_cast<long long>(conBytes.size() - at);
    if (rest <= kGrayPlaneAfterBlue)
        return;
    const size_t n = static_cast<size_t>(std::min<long long>(rest, count));
    std::copy_n(conBytes.begin() + static_cast<std::ptrdiff_t>(at), n, planes[3].begin());
    grayPresent = true;
    if (n < static_cast<size_t>(count))
        Log_Msg("NoiseTestData: the gray plane holds " + std::to_string(n) + " of " + std::to_string(count) +
                " samples");
}

// Members are changed only after parsing succeeded, so a refused file leaves the object as it was.
// Averages are not refreshed here; LoadBytes does that.
bool NoiseTestData::ConFromBytes(std::span<const uint8_t> bytes) {
    if (!TagIn(bytes, 100))
        return false;
    NoiseData d;
    // The tag's place selects the entry: complete within the first 48 bytes means SetFile,
    // complete only within 100 means Open.
    const NoiseLoadResult r = ParseNoiseFile(bytes, TagIn(bytes, 48) ? NoiseFileEntry::SetFile : NoiseFileEntry::Open, d);
    if (r.status != NoiseLoadStatus::Loaded || d.header.empty()) {
        Log_Msg("NoiseTestData: " + (r.error.empty() ? std::string("not a noise .con file") : r.error));
        return false;
    }
    // The planes are spaced by the declared count if there is one, even when fewer samples were
    // loaded.
    const int stride = r.declaredCount > 0 ? r.declaredCount : d.count;
    scannerName = Text50(d.scannerName);
    scannerId = Text50(d.scannerId);
    date = Text50(d.date);
    time = Text50(d.time);
    CConHeader h;
    h.SetText(d.header);
    int value = 0;
    // One variable serves both keys, so each result is used only when its own key was found;
    // otherwise the field becomes 0.
    scannerWidth = h.GetScannerWidth(value) ? value : 0;
    generation = h.GetGeneration(value) ? value : 0;
    firmwareRevision = d.firmwareRevision;
    Take(std::move(d), bytes, stride);
    return true;
}

bool NoiseTestData::BinaryFromBytes(std::span<const uint8_t> bytes) {
    // The length is tested first so that the kind byte at offset 11 can be read.
    if (bytes.size() < LegacyBinaryHeader::kSize || bytes[11] != LegacyBinaryHeader::kNoiseTest)
        return false;
    NoiseData d;
    const NoiseLoadResult r = ParseNoiseFile(bytes, NoiseFileEntry::SetFile, d);
    // The opposite of the test in ConFromBytes: a result with header text is not the binary kind.
    if (r.status != NoiseLoadStatus::Loaded || !d.header.empty()) {
        Log_Msg("NoiseTestData: " + (r.error.empty() ? std::string("not a kind-19 noise file") : r.error));
        return false;
    }
    scannerId = Text50(d.scannerText);
    Take(std::move(d), {}, 0);
    return true;
}

bool NoiseTestData::LoadBytes(std::span<const uint8_t> bytes) {
    // The tag alone decides. A tagged file that fails to parse is not tried as binary.
    const bool loaded = TagIn(bytes, 100) ? ConFromBytes(bytes) : BinaryFromBytes(bytes);
    if (loaded)
        ComputeAverages();
    return loaded;
}

bool NoiseTestData::ReadConFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    return ReadWholeNoiseFile(path, bytes) && ConFromBytes(bytes);
}

bool NoiseTestData::ReadBinaryFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    return ReadWholeNoiseFile(path, bytes) && BinaryFromBytes(bytes);
}

bool NoiseTestData::Load(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeNoiseFile(path, bytes) || !LoadBytes(bytes)) {
        Log_Msg("NoiseTestData: " + path + " is neither a noise .con file nor a kind-19 file");
        return false;
    }
    return true;
}

// Both ends are inclusive. Count 5000, centre 2500 and zoom 4 give a span of 1250 and the range
// 1875 to 3125; at zoom 1 the end is cut to 4999. A count of 0 gives last = -1, an empty range.
NoiseRange NoiseTestVisibleRange(int count, int centre, int zoom) {
    const int span = count / std::max(zoom, 1);
    NoiseRange r;
    r.first = std::max(0, centre - span / 2);
    r.last = std::min(centre + span / 2, count - 1);
    return r;
}

uint32_t NoiseTestMarkerColour(int c) {
    switch (c) {
    case kNoiseTestRed: return 0xFF0000u;
    case kNoiseTestGreen: return 0x00FF00u;
    case kNoiseTestBlue: return 0x0000FFu;
    default: return 0x7F7F7Fu;
    }
}

NoiseTestPlot NoiseTestLimitMarks(const uint8_t* plane, int count, int centre, int zoom, int W, int H) {
    // With 100 samples or fewer, banded stays unset and DrawNoiseTestPlot paints without a band.
    NoiseTestPlot plot;
    if (count <= 100)
        return plot;
    plot.banded = true;
    plot.band = ComputeNoiseBand(plane, plane ? count : 0, kNoiseDefaultLimit);
    const int span = count / std::max(zoom, 1);
    plot.first = std::max(0, centre - span / 2);
    plot.last = std::min(centre + span / 2, count);
    if (!plane)
        return plot;
    std::vector<NoiseRun> runs;
    for (NoiseRun run : FindNoiseRuns(plane, count, plot.first, plot.last, plot.band)) {
        // A dip that ends at the sample after the one it started at has no marker.
        if (run.dip && run.end == run.start + 1)
            continue;
        // The marker sits one sample before the run's index. The loop variable is a copy, so the
        // shift reaches only the stored run.
        run.index -= 1;
        runs.push_back(run);
    }
    plot.marks = NoiseMarks(runs, plot.band, plot.first, plot.last, W, H);
    return plot;
}

NoiseTestPlot DrawNoiseTestPlot(const uint8_t* plane, int count, int centre, int zoom, int c, int W, int H,
                                std::vector<uint32_t>& px) {
    NoiseTestPlot plot = NoiseTestLimitMarks(plane, count, centre, zoom, W, H);
    // A thirteenth of the height, so 260 rows give a step of 20; a negative height counts as 0.
    const double step = std::max(H, 0) / 13.0;
    PaintNoisePlot(plane, plane ? count : 0, NoiseTestVisibleRange(count, centre, zoom), zoom, step,
                   plot.banded ? &plot.band : nullptr, plot.marks, NoiseTestMarkerColour(c), W, H, px);
    return plot;
}

std::string NoiseTestMarkLabel(int m, double widthSu, int count, NoiseUnit unit) {
    if (unit != NoiseUnit::Cm)
        return NoiseMarkLabel(m, widthSu, count, unit);
    // Whole centimetres, rounded.
    char text[64];
    // Scales the sample index to the scanner's width; without samples the position is 0.
    const double su = count > 0 ? m * widthSu / count : 0.0;
    std::snprintf(text, sizeof text, "%d", static_cast<int>(NoiseUnitFactor(NoiseUnit::Cm) * su + 0.5));
    return text;
}

// A value of -1 means not set yet; a centre or zoom chosen earlier is kept.
void NoiseTestView::Defaults(int count) {
    if (centre == -1)
        centre = count / 2;
    if (zoom == -1)
        zoom = 1;
}

// Keeps half a window free on both sides of the centre: count 5000 at zoom 4 has half = 625, so
// the centre stays within 625 to 4375.
void NoiseTestView::Clamp(int count) {
    const int half = count / Zoom() / 2;
    centre = std::max(Centre(count), half);
    if (centre + half > count)
        centre = count - half;
}

void NoiseTestView::ZoomInAt(int x, int left, int width, int count) {
    // Beyond one sample a column there is nothing more to see, and the
    // doubling would run out of range.
    if (count <= 0 || static_cast<long long>(Zoom()) * 2 > count)
        return;
    // Taken before zoom changes, because the clicked place refers to the window still on screen.
    const int oldSpan = count / Zoom();
    zoom = Zoom() * 2;
    int c = Centre(count);
    const int half = width / 2;
    // Moves the centre to the sample under x. With count 5000, zoom 1, left 0 and width 1000, x =
    // 750 adds 250 / 500 * 2500 = 1250, from 2500 to 3750. A width below 2 has no half to divide
    // by and keeps the centre.
    if (half > 0)
        c += static_cast<int>(static_cast<double>(x - left - half) / half * (oldSpan / 2));
    centre = c;
    Clamp(count);
}

void NoiseTestView::ZoomOut(int count) {
    zoom = Zoom() / 2;
    if (zoom == 0)
        zoom = 1;
    // At zoom 1 everything is visible, so an earlier sideways shift is dropped.
    if (zoom == 1)
        centre = count / 2;
    else
        Clamp(count);
}

// Position is the window's first sample. Count 5000, centre 2500 and zoom 4 give page 1250, limit
// 3751 and position 1875.
NoiseTestView::Bar NoiseTestView::ScrollBar(int count) const {
    Bar bar;
    bar.page = std::max(1, count / Zoom());
    bar.limit = std::max(0, count - bar.page + 1);
    bar.position = std::clamp(Centre(count) - bar.page / 2, 0, bar.limit);
    return bar;
}

// Continuing that example, LineDown steps by 125 to 2000, and the centre becomes 2000 + 625 =
// 2625.
int NoiseTestView::Scroll(int code, const Bar& bar, int tracked, int count) {
    const int step = bar.page / 10;
    int pos = bar.position;
    switch (code) {
    // A step may pass the minimum here: 100 - 125 gives -25, which the clamp below turns into 0.
    case LineUp: pos = pos > bar.minimum - step ? pos - step : bar.minimum; break;
    case LineDown: pos = pos < bar.limit + step ? pos + step : bar.limit; break;
    case PageUp:
        if (pos > bar.minimum)
            pos = std::max(bar.minimum, pos - bar.page);
        break;
    case PageDown:
        if (pos < bar.limit)
            pos = std::min(bar.limit, pos + bar.page);
        break;
    case Top: pos = bar.minimum; break;
    case Bottom: pos = bar.limit; break;
    case ThumbPosition:
    case ThumbTrack: pos = tracked; break;
    // An unknown code returns before the centre is touched.
    default: return bar.position;
    }
    // The bar keeps its position inside its range; the centre follows the
    // position the bar holds, so a step past an end never narrows the view.
    pos = std::clamp(pos, bar.minimum, bar.limit);
    centre = pos + count / 2 / Zoom();
    return pos;
}

}  // namespace qln::viewer
