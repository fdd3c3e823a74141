/*
 * Loads a grey-scale scan measurement from an ini file, works out dynamic range, linearity and bit
 * depth, and gives the result as text or as a rewritten file. ReadTonalResolutionFile fills the
 * TonalResolutionData that the other methods share, repairs version-1 green sums where needed,
 * then runs Analyse, which replaces the file's derived figures with fresh ones from each patch's
 * lightness, pixel count and sums. Within Analyse the dynamic range step must come first, because
 * the linearity step sorts patches into light and dark by the densities it sets. Figures that are
 * not finite are shown as "n/a".
 */
#include "viewer/TonalResolution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "Sharedstate/Logger.h"
#include "platform/profile_ini.h"

namespace qln::viewer {

namespace {

// WriteTonalResolutionFile spells this section name out again in its first output line; the two
// must stay equal or a written file cannot be read back.
constexpr const char* kSection = "Tonal Resolution";
constexpr uint32_t kValueSize = 1001;
// Marks a figure that could not be computed. NaN compares unequal even to itself, so test for it
// with std::isfinite, as FormatValue does, and not with ==.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

std::string Get(const std::string& path, const char* key, const char* def)
{
    return plat::ini::GetString(kSection, key, def, path, kValueSize);
}

// A leading decimal integer as atoi reads it, saturated to the int range.
int32_t ToInt(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // Text without a leading number, such as "n/a" or an empty value, counts as 0. Text after the
    // digits is ignored, so "12abc" gives 12.
    if (end == text)
        return 0;
    // strtoll itself stops at the ends of the long long range, so even a very long digit string
    // arrives here as a large value and is cut to the int range: "3000000000" gives 2147483647.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Reads the next number of a blank-separated list; false (nothing taken)
// when none follows, as a "%f ..." read stops at the first field it cannot
// convert and leaves the later ones as they were.
bool NextDouble(const char*& p, double& out)
{
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
        return false;
    out = v;
    // The cursor moves only after a successful conversion, so chained calls walk through the
    // fields in order. strtod skips leading blanks and tabs itself.
    p = end;
    return true;
}

bool NextInt(const char*& p, int32_t& out)
{
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return false;
    out = static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
    p = end;
    return true;
}

// An unsigned 32-bit sum: a negative or larger number is held at the ends
// of the range rather than wrapped around.
bool NextSum(const char*& p, uint32_t& out)
{
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return false;
    // "5000000000" becomes 4294967295 and "-3" becomes 0. The cursor still passes the whole
    // number, so the fields after it keep their places.
    out = static_cast<uint32_t>(std::clamp<long long>(v, 0, std::numeric_limits<uint32_t>::max()));
    p = end;
    return true;
}

// Fills as many of the three values as the text holds. "1.5 2.5" sets the first two and leaves the
// third as it was; the default "0" sets just the first.
void ReadTriple(const std::string& path, const char* key, std::array<double, 3>& out)
{
    const std::string text = Get(path, key, "0");
    const char* p = text.c_str();
    for (double& v : out)
        if (!NextDouble(p, v))
            break;
}

// "GS%d GS%d" (the blank matches any run of blanks).
void ReadIndexPair(const std::string& path, std::array<int32_t, 2>& out)
{
    const std::string text = Get(path, "BitDebthColorIndex", "GS99 GS99");
    const char* p = text.c_str();
    for (int32_t& v : out) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (std::strncmp(p, "GS", 2) != 0)
            return;
        // After the "GS" the number is read in base 10, so a leading zero does not make it octal:
        // "GS05 GS17" gives 5 and 17.
        p += 2;
        if (!NextInt(p, v))
            return;
    }
}

// Two digits with a leading zero: 7 gives "GS07", 12 gives "GS12". The patch rows in
// WriteTonalResolutionFile build their keys with the same pattern, so change both together.
std::string PatchKey(int i)
{
    char key[16];
    std::snprintf(key, sizeof key, "GS%d%d", i / 10, i % 10);
    return key;
}

template <typename... Args>
std::string Printf(const char* format, Args... args)
{
    // The first call only measures, the second writes into a string of that size; the extra byte
    // is for the terminator. A formatting error gives an empty string. The arguments go through C
    // varargs, so pass numbers or C strings, not std::string.
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Copies the file to a new file at `to`; an existing file there is never
// replaced. False when fewer than one byte was read and written.
bool CopyToNewFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the open fail when the name is taken, even by a dangling link. That is why the
    // unlink after a failed copy can only hit the file created here.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[8192];
    long long copied = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // write may take fewer bytes than asked, so the rest of the block is offered again until
        // all n bytes are out.
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
        copied += n;
    }
    ::close(in);
    // A delayed write error may be reported only by close, so its result decides over success too.
    if (::close(out) != 0)
        ok = false;
    // An empty source also ends here: nothing was copied, so the new file is removed again and the
    // caller gets false.
    if (!ok || copied < 1) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace

double GrayPatch::Mean(int colour) const
{
    // The cast keeps the fraction: a sum of 101 over 2 pixels is 50.5. A patch without pixels has
    // mean 0 and so counts as black in the analysis.
    return n > 0 ? static_cast<double>(Sum(colour)) / n : 0.0;
}

CTonalResolution::CTonalResolution() : m_pData(std::make_unique<TonalResolutionData>()) {}
CTonalResolution::~CTonalResolution() = default;
// Each object owns its own data block, so a copy needs a deep copy; changing one object never
// shows in the other.
CTonalResolution::CTonalResolution(const CTonalResolution& other)
    : m_pData(std::make_unique<TonalResolutionData>(*other.m_pData)),
      m_bDataPresent(other.m_bDataPresent),
      m_lastCorrection(other.m_lastCorrection)
{
}
CTonalResolution& CTonalResolution::operator=(const CTonalResolution& other)
{
    if (this != &other) {
        *m_pData = *other.m_pData;
        m_bDataPresent = other.m_bDataPresent;
        m_lastCorrection = other.m_lastCorrection;
    }
    return *this;
}

// Turns CIE lightness into relative luminance, 0 to 1 for L from 0 to 100. The cube holds above
// the threshold and the straight line below it; both give about 0.008856 there, so the curve has
// no jump. L = 50 gives (66 / 116)^3 = 0.184.
double CTonalResolution::LightnessToY(double L)
{
    return L > 7.9996248 ? std::pow((L + 16.0) / 116.0, 3.0) : L / 903.3;
}

// L = 50 gives -log10(0.184) = 0.73. L = 0 gives infinity and a negative L gives NaN, so ranges
// built from densities may not be finite.
double CTonalResolution::Density(double L) { return -std::log10(LightnessToY(L)); }

// Applies a gamma of 2.2 to a mean of 0 to 255, then the curve of LightnessToY in the other
// direction. A mean of 255 gives 116 - 16 = 100, a mean of 0 gives 0.
double CTonalResolution::ScanLightness(double mean)
{
    const double v = std::pow(mean / 255.0, 2.2);
    return v <= 0.008856 ? v * 903.3 : 116.0 * std::cbrt(v) - 16.0;
}

std::string CTonalResolution::FormatValue(const char* format, double value)
{
    if (std::isfinite(value))
        return Printf(format, value);
    // As wide as the number would be ("%6.2f": 6).
    int width = 0;
    // atoi stops at the point, so "%6.2f" yields 6 and "n/a" gets three blanks in front, which
    // keeps the columns aligned.
    if (format[0] == '%')
        width = std::atoi(format + 1);
    std::string text = "n/a";
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

bool CTonalResolution::ReadTonalResolutionFile(const std::string& path)
{
    TonalResolutionData& d = *m_pData;
    // Reset before the early return below, so the outcome of an earlier load does not linger.
    m_lastCorrection = TonalCorrection::None;
    // 1. Version, name and path first; "Default" holds no measurement.
    d.version = ToInt(Get(path, "Version", "0").c_str());
    // The name is compared before its "+" is cut: "Default" ends the load, while "Default+" is
    // read on as a measurement.
    const std::string name = Get(path, "ScannerName", "No Name");
    d.SetFilePath(path.c_str());
    if (name == TonalResolutionData::kDefaultText) {
        d.scannerName = name;
        return false;
    }
    // 2. The name's trailing "+" goes.
    d.scannerName = name;
    if (!d.scannerName.empty() && d.scannerName.back() == '+')
        d.scannerName.pop_back();
    // 3. Every key.
    d.date = Get(path, "Date", "No Date");
    d.time = Get(path, "Time", "No Time");
    d.serialNo = Get(path, "SerialNo", "No SerialNo");
    d.chassisNo = Get(path, "ChassisNo", "No ChassisNo");
    d.firmwareBuild = Get(path, "Firmware Build", "No Firmware Build");
    d.refFile = Get(path, "IT8RefFile", "No IT8RefFile");
    d.gammaSlopeLimit = ToInt(Get(path, "GammaSlopeLimit", "0").c_str());
    d.chartDynamicRange = std::atof(Get(path, "IT8DynamicRange", "0").c_str());
    d.scannerDynamicRange = std::atof(Get(path, "ScannerDynamicRange", "0").c_str());
    ReadTriple(path, "LinearityBestFit_RGB_CorrelationCoefficients", d.correlation);
    ReadTriple(path, "LinearityBestFit_RGB_Slope", d.slope);
    ReadTriple(path, "LinearityBestFit_RGB_Offset", d.offset);
    // The figures read from the fit values down to the indexes are computed again by Analyse. The
    // light bit depths still matter as read: the version-1 test compares green with red, so it has
    // to run before Analyse replaces them.
    ReadTriple(path, "BitDebthLightColor", d.lightBitDepth);
    ReadTriple(path, "BitDebthDarkColor", d.darkBitDepth);
    ReadIndexPair(path, d.bitDepthIndex);
    {
        const std::string text = Get(path, "BitDebthColorTarget", "0 0");
        const char* p = text.c_str();
        for (double& v : d.targetDensity)
            if (!NextDouble(p, v))
                break;
    }
    d.maxDarkDeviation = std::atof(Get(path, "MaxDarkDeviation", "-1000").c_str());
    // The file's own key is "MaxLigktDeviation": this one is never there.
    d.maxLightDeviation = std::atof(Get(path, "MaxLightDeviation", "-1000").c_str());
    d.indexMaxDynamicRange = ToInt(Get(path, "IndexMaxDynamicRange", "0").c_str());
    d.indexMinDynamicRange = ToInt(Get(path, "IndexMinDynamicRange", "0").c_str());
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        GrayPatch& g = d.patches[static_cast<size_t>(i)];
        const std::string text = Get(path, PatchKey(i).c_str(), "0");
        const char* p = text.c_str();
        // The fields in order; the first that is missing ends the line.
        if (!NextDouble(p, g.L) || !NextInt(p, g.n) || !NextSum(p, g.SumR) || !NextSum(p, g.SumG) ||
            !NextSum(p, g.SumB) || !NextSum(p, g.SumRR) || !NextSum(p, g.SumGG) || !NextSum(p, g.SumBB) ||
            !NextDouble(p, g.density) || !NextDouble(p, g.R) || !NextDouble(p, g.G))
            continue;
        // The last field, so its result is not needed: when it is missing, B keeps its value until
        // AnalyseLinearity sets it.
        NextDouble(p, g.B);
    }
    // 4. The first version counted eight white pixels too many in green.
    if (d.version == 1 && d.lightBitDepth[1] - d.lightBitDepth[0] > 0.8)
        m_lastCorrection = CorrectVersion1(path);
    // 5.
    Analyse();
    // Set only once the analysis is done, since ResultText relies on it to print the figures.
    m_bDataPresent = true;
    return true;
}

// Takes eight pixels of value 255 off every patch: 8 from n, 2040 from SumG and 520200 from SumGG.
// The red and blue sums stay, but their means rise because n is shared: SumR = 20000 over 108
// pixels is 185.2, over 100 it is 200.
TonalCorrection CTonalResolution::CorrectVersion1(const std::string& path)
{
    TonalResolutionData& d = *m_pData;
    // The backup keeps the original and also marks the file as corrected. The rewritten file still
    // says version 1, so its version number cannot tell.
    const std::string backup = path + "_Original";
    std::error_code ec;
    // Corrected once already: a second correction would take eight more
    // pixels off and lose the first original.
    // (A name with no room for the suffix is not there: no backup can be made.)
    const std::filesystem::file_status status = std::filesystem::symlink_status(backup, ec);
    // symlink_status looks at the link and not at its target, so a dangling link of this name
    // counts as an existing backup.
    if (!ec && status.type() != std::filesystem::file_type::not_found) {
        Log_Msg("CTonalResolution: " + backup + " exists, the file was corrected before; left as it is");
        return TonalCorrection::BackupExists;
    }
    constexpr uint32_t kG = 255u * kExtraGreenPixels;
    constexpr uint32_t kGG = 255u * 255u * kExtraGreenPixels;
    // All patches are checked before the first one is changed, so a refusal leaves the whole
    // measurement as it was read. The smallest n allowed, 10, leaves 2 pixels, just enough for a
    // variance.
    for (const GrayPatch& g : d.patches) {
        // Eight pixels off a patch of fewer than ten leaves no variance, and
        // a sum below what goes off would wrap around.
        if (g.n <= 9 || g.SumG < kG || g.SumGG < kGG) {
            Log_Msg("CTonalResolution: version-1 correction of " + path +
                    " skipped: a patch has too few pixels or too small a green sum");
            return TonalCorrection::PatchTooSmall;
        }
    }
    for (GrayPatch& g : d.patches) {
        g.n -= kExtraGreenPixels;
        g.SumG -= kG;
        g.SumGG -= kGG;
    }
    // The file about to be written also holds the derived figures, so they must be brought in line
    // with the corrected sums first. Running Analyse again in the caller gives the same result, as
    // it does not change L, n or the sums.
    Analyse();
    // The copy has to be made before WriteTonalResolutionFile opens the same path, because that
    // open empties the file.
    if (!IsRegularFile(path) || !CopyToNewFile(path, backup)) {
        Log_Msg("CTonalResolution: no backup " + backup + ", the file is not rewritten");
        return TonalCorrection::NotWritable;
    }
    if (!WriteTonalResolutionFile(path)) {
        // The file stays as it was: so must the sign that it was corrected.
        ::unlink(backup.c_str());
        Log_Msg("CTonalResolution: " + path + " cannot be rewritten, left as it is");
        d.SetFilePath(path.c_str());
        return TonalCorrection::NotWritable;
    }
    return TonalCorrection::Corrected;
}

// Finds the patches at both ends that the scanner can hardly tell from the end patch, and measures
// the scanner's range between the last of them on each side. If the first steep patch from the
// front is 3, the index is 2; if none is steep, the index stays at the opposite end.
void CTonalResolution::AnalyseDynamicRange()
{
    TonalResolutionData& d = *m_pData;
    const auto& p = d.patches;
    constexpr int N = TonalResolutionData::kPatches;
    // The walk stops at the first patch whose colours rise faster than 0.2
    // per lightness unit from the end patch; patches of the end's lightness
    // have no rise.
    const auto steep = [&](int j, int end) {
        // Both differences have the same sign when a darker patch scans darker, so the quotient is
        // positive in either direction. From L 92 to 88 a mean falling from 250 to 249.4 gives
        // 0.15, not steep; falling to 249 gives 0.25, steep.
        const double dl = p[static_cast<size_t>(j)].L - p[static_cast<size_t>(end)].L;
        if (dl == 0.0 || !std::isfinite(dl))
            return false;
        for (int c = 0; c < 3; ++c)
            if ((p[static_cast<size_t>(j)].Mean(c) - p[static_cast<size_t>(end)].Mean(c)) / dl > 0.2)
                return true;
        return false;
    };
    d.indexMinDynamicRange = N - 1;
    for (int j = 1; j < N; ++j)
        if (steep(j, 0)) {
            d.indexMinDynamicRange = j - 1;
            break;
        }
    d.indexMaxDynamicRange = 0;
    for (int k = N - 2; k >= 0; --k)
        if (steep(k, N - 1)) {
            d.indexMaxDynamicRange = k + 1;
            break;
        }
    for (GrayPatch& g : d.patches)
        g.density = Density(g.L);
    d.chartDynamicRange = Density(p[N - 1].L) - Density(p[0].L);
    d.scannerDynamicRange = Density(p[static_cast<size_t>(d.indexMaxDynamicRange)].L) -
                            Density(p[static_cast<size_t>(d.indexMinDynamicRange)].L);
}

// Fits a least-squares line per colour, with chart lightness as x and scanned lightness as y, then
// finds the largest distance from the lines, over all three colours, separately for dark and light
// patches.
void CTonalResolution::AnalyseLinearity()
{
    TonalResolutionData& d = *m_pData;
    constexpr double N = TonalResolutionData::kPatches;
    double darkMax = 0.0;
    double lightMax = 0.0;
    bool fitted = true;
    for (int c = 0; c < 3; ++c) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (GrayPatch& g : d.patches) {
            // The factor stretches 0 to 100 onto 0 to 255, so a scan that matches the chart's
            // lightness exactly has slope 2.55 and offset 0.
            const double v = ScanLightness(g.Mean(c)) * 2.55;
            (c == 0 ? g.R : c == 1 ? g.G : g.B) = v;
            sx += g.L;
            sy += v;
            sxx += g.L * g.L;
            syy += v * v;
            sxy += g.L * v;
        }
        const double dx = N * sxx - sx * sx;
        const double dy = N * syy - sy * sy;
        const double nxy = N * sxy - sx * sy;
        const auto cc = static_cast<size_t>(c);
        // Patches all of one lightness have no line through them.
        if (dx == 0.0 || !std::isfinite(dx)) {
            d.slope[cc] = d.offset[cc] = d.correlation[cc] = kNotANumber;
            // dx depends on the chart lightness alone, so it is the same for all three colours:
            // either all of them get a line or none does.
            fitted = false;
            continue;
        }
        d.slope[cc] = nxy / dx;
        d.offset[cc] = (sy - sx * d.slope[cc]) / N;
        // This is the square of the correlation coefficient, 1 for a perfect line whether it rises
        // or falls. If every patch scans alike, dy is 0 and only this figure is undefined; slope
        // and deviations still hold.
        d.correlation[cc] = dy != 0.0 ? nxy * nxy / (dy * dx) : kNotANumber;
        for (const GrayPatch& g : d.patches) {
            const double dev = std::fabs(g.Lightness(c) - (g.L * d.slope[cc] + d.offset[cc]));
            double& area = g.density > kDarkDensity ? darkMax : lightMax;
            area = std::max(area, dev);
        }
    }
    d.maxDarkDeviation = fitted ? darkMax : kNotANumber;
    d.maxLightDeviation = fitted ? lightMax : kNotANumber;
}

// Gives the signal-to-noise ratio in bits, log2(mean / standard deviation), for one light and one
// dark patch.
void CTonalResolution::AnalyseBitDepth()
{
    TonalResolutionData& d = *m_pData;
    d.targetDensity = {0.2, 1.9};
    d.bitDepthIndex = {kLightPatch, kDarkPatch};
    const auto depth = [](const GrayPatch& g, int c) {
        // One pixel has no variance (and none an undefined one).
        if (g.n <= 1)
            return kNotANumber;
        const double sum = g.Sum(c);
        // Sample variance from the running sums. Two pixels of 100 and 102 have sum 202 and
        // squares 20404: 20404 - 202 * 202 / 2 = 2, over n - 1 = 1. With mean 101 the depth is
        // log2(101 / 1.414) = 6.16.
        const double variance = (g.SumSquares(c) - sum * sum / g.n) / (g.n - 1);
        const double mean = g.Mean(c);
        // Written as a negated "greater than" so that NaN is caught as well as zero and negative
        // values. A patch of identical pixels has no noise and so no finite depth.
        if (!(variance > 0.0) || !(mean > 0.0))
            return kNotANumber;
        return std::log(mean / std::sqrt(variance)) / std::log(2.0);
    };
    for (int c = 0; c < 3; ++c) {
        d.lightBitDepth[static_cast<size_t>(c)] = depth(d.patches[kLightPatch], c);
        d.darkBitDepth[static_cast<size_t>(c)] = depth(d.patches[kDarkPatch], c);
    }
}

void CTonalResolution::Analyse()
{
    // Only -1 is replaced. A file without a version reads as 0 and keeps it.
    if (m_pData->version == -1)
        m_pData->version = 3;
    AnalyseDynamicRange();
    AnalyseLinearity();
    AnalyseBitDepth();
}

bool CTonalResolution::WriteTonalResolutionFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const TonalResolutionData& d = *m_pData;
    const auto v = [](double x) { return FormatValue("%6.2f", x); };
    const auto v3 = [&](const std::array<double, 3>& a) { return v(a[0]) + "\t" + v(a[1]) + "\t" + v(a[2]); };
    std::string out = "[Tonal Resolution]\n";
    out += Printf("Version=\t%d\n", d.version);
    out += "ScannerName=\t" + d.scannerName + "\n";
    out += "ChassisNo=\t" + d.chassisNo + "\n";
    out += "SerialNo=\t" + d.serialNo + "\n";
    out += "Date=\t" + d.date + "\n";
    out += "Time=\t" + d.time + "\n";
    out += "Firmware Build=\t" + d.firmwareBuild + "\n";
    out += Printf("GammaSlopeLimit=\t%d\n", d.gammaSlopeLimit);
    out += "IT8RefFile=\t" + d.refFile + "\n";
    out += "IT8DynamicRange=\t" + v(d.chartDynamicRange) + "\n";
    out += "ScannerDynamicRange=\t" + v(d.scannerDynamicRange) + "\n";
    out += "LinearityBestFit_RGB_CorrelationCoefficients=\t" + FormatValue("%8.5f", d.correlation[0]) + "\t" +
           FormatValue("%8.5f", d.correlation[1]) + "\t" + FormatValue("%8.5f", d.correlation[2]) + "\n";
    out += "LinearityBestFit_RGB_Slope=\t" + v3(d.slope) + "\n";
    out += "LinearityBestFit_RGB_Offset=\t" + v3(d.offset) + "\n";
    // The spelling of the key is part of the file format: ReadTonalResolutionFile asks for the
    // same letters, so changing one side alone would lose the value.
    out += "BitDebthLightColor=\t" + v3(d.lightBitDepth) + "\n";
    out += "BitDebthDarkColor=\t" + v3(d.darkBitDepth) + "\n";
    out += Printf("BitDebthColorIndex=\tGS%d%d\tGS%d%d\n", d.bitDepthIndex[0] / 10, d.bitDepthIndex[0] % 10,
                  d.bitDepthIndex[1] / 10, d.bitDepthIndex[1] % 10);
    out += "BitDebthColorTarget=\t" + v(d.targetDensity[0]) + "\t" + v(d.targetDensity[1]) + "\n";
    out += "MaxDarkDeviation =\t" + v(d.maxDarkDeviation) + "\n";
    out += "MaxLigktDeviation =\t" + v(d.maxLightDeviation) + "\n";
    out += "Patch=L\tn\tSumR\tSumG\tSumB\tSumRR\tSumGG\tSumBB\tDensity\tR\tG\tB\n";
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        const GrayPatch& g = d.patches[static_cast<size_t>(i)];
        // The column order must match the order in which ReadTonalResolutionFile takes the fields,
        // since they are told apart by position only. L is kept to two decimals, the count and the
        // sums in full.
        out += Printf("GS%d%d=", i / 10, i % 10) + v(g.L) + Printf("\t%d\t%u\t%u\t%u\t%u\t%u\t%u\t", g.n, g.SumR,
                                                                     g.SumG, g.SumB, g.SumRR, g.SumGG, g.SumBB) +
               v(g.density) + "\t" + v(g.R) + "\t" + v(g.G) + "\t" + v(g.B) + "\n";
    }
    out += Printf("IndexMaxDynamicRange=\t%d\n", d.indexMaxDynamicRange);
    out += Printf("IndexMinDynamicRange=\t%d\n", d.indexMinDynamicRange);
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closed whether or not the write was complete, so the handle is not leaked. Buffered data may
    // fail only now, so both results count.
    const bool closed = std::fclose(f) == 0;
    m_pData->SetFilePath(path.c_str());
    return ok && closed;
}

// The columns keep their width even for missing figures, because both number formats go through
// FormatValue.
std::string CTonalResolution::ResultText() const
{
    if (!m_bDataPresent)
        return "No data to display.";
    const TonalResolutionData& d = *m_pData;
    const auto v = [](double x) { return FormatValue("%6.2f", x); };
    const auto c = [](double x) { return FormatValue("%8.5f", x); };
    std::string t;
    t += "Dynamic range\n";
    t += "   IT8 dynamic range:         " + v(d.chartDynamicRange) + "\n";
    t += "   Scanner dynamic range:     " + v(d.scannerDynamicRange) + "\n";
    t += "\n";
    t += "Linearity. Best-fit for r, g and b.\n";
    t += "   Correlation coefficients:   " + c(d.correlation[0]) + " " + c(d.correlation[1]) + " " +
         c(d.correlation[2]) + "\n";
    t += "   Slope:                     " + v(d.slope[0]) + "   " + v(d.slope[1]) + "   " + v(d.slope[2]) + "\n";
    t += "   Offset:                    " + v(d.offset[0]) + "   " + v(d.offset[1]) + "   " + v(d.offset[2]) + "\n";
    t += "\n";
    t += "Signal Noise\n";
    t += "   Light color:               " + v(d.lightBitDepth[0]) + "   " + v(d.lightBitDepth[1]) + "   " +
         v(d.lightBitDepth[2]) + "\n";
    t += "   Dark color:                " + v(d.darkBitDepth[0]) + "   " + v(d.darkBitDepth[1]) + "   " +
         v(d.darkBitDepth[2]) + "\n";
    t += "\n";
    t += "Largest deviation\n";
    t += "   Light area:                " + v(d.maxLightDeviation) + "\n";
    t += "   Dark area:                 " + v(d.maxDarkDeviation) + "\n";
    return t;
}

}  // namespace qln::viewer
