/*
 * Prepares the scanner, scans a strip of the sheet and reduces it to one averaged line per colour,
 * which can then be saved behind a text header. InitTest comes first, as it sets the scanner that
 * the other steps use; ScanProfile needs the caller's picture as well and fills the profiles
 * through MakeLightProfile. The writer reads those profiles and the length stored with them, so a
 * save belongs after a measurement. Monochrome scanners keep their single profile in the green
 * one, a convention shared by selection, averaging and writing.
 */
#include "noise/NoiseTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Sharedstate/Logger.h"
#include "environment/ConHeader.h"
#include "environment/FileVersionInfo.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTextClient.h"
#include "noise/NoiseSettings.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "platform/atomic_file.h"
#include "scanner/CScanner.h"

namespace noise {

namespace {

constexpr int kPaperReady = 48;
constexpr int kProfilePad = 10;

void ShowMessage(const std::string& text) { qln::op::ShowOk("Noise Test", text); }

// A profile of `length` entries, all zero.
void Fresh(Profile& p, int32_t length)
{
    // The trailing parentheses zero the arrays. Finish writes only the first width entries, so the
    // padding behind them stays zero.
    p.bytes.reset(new uint8_t[static_cast<size_t>(length)]());
    p.means.reset(new double[static_cast<size_t>(length)]());
    p.average = 0;
}

// Needs width and lines above 0, which MakeLightProfile checks. The average is taken over the
// truncated bytes and truncated again: column means of 10.9 and 11.9 give bytes 10 and 11 and an
// average of 10.
void Finish(Profile& p, const uint64_t* sums, int32_t width, int64_t lines)
{
    int64_t total = 0;
    for (int32_t c = 0; c < width; ++c) {
        p.bytes[c] = static_cast<uint8_t>(sums[c] / static_cast<uint64_t>(lines));
        p.means[c] = static_cast<double>(sums[c]) / static_cast<double>(lines);
        total += p.bytes[c];
    }
    p.average = static_cast<int32_t>(total / width);
}

// The sum of every byte column over the lines, in 64 bits. Blocks of 257
// lines are summed in 16 bits first (255 x 257 fits), which the compiler
// widens in whole vector registers; each block is then added to the totals.
std::vector<uint64_t> SumColumns(const uint8_t* data, int64_t bytesPerLine, int64_t lines)
{
    // 255 x 257 is exactly 65535, the largest 16-bit value; a longer block could wrap the
    // accumulator.
    constexpr int64_t kBlock = 257;
    const size_t n = static_cast<size_t>(bytesPerLine);
    std::vector<uint64_t> sums(n, 0);
    std::vector<uint16_t> block(n);
    for (int64_t first = 0; first < lines; first += kBlock) {
        std::fill(block.begin(), block.end(), 0);
        // The last block may be shorter: 600 lines are summed as 257, 257 and 86.
        const int64_t end = std::min(lines, first + kBlock);
        uint16_t* acc = block.data();
        for (int64_t y = first; y < end; ++y) {
            const uint8_t* line = data + y * bytesPerLine;
            for (size_t i = 0; i < n; ++i)
                acc[i] = static_cast<uint16_t>(acc[i] + line[i]);
        }
        uint64_t* sum = sums.data();
        for (size_t i = 0; i < n; ++i)
            sum[i] += acc[i];
    }
    return sums;
}

}  // namespace

std::vector<std::string> NoiseFileNameFilters()
{
    // "text|patterns|" pairs of the original form, in Qt's "text (patterns)".
    return {"Noise file (*.con)", "*_NCF.CON) (*_NCF.con)", "All Files (*)"};
}

double StripLength(bool type7Or8) { return type7Or8 ? 1.1 : 2.0; }

int64_t NoiseBufferSize(int resolution, double lengthInch, double widthInch, bool rgb)
{
    // 100 lines are added to the strip's own. At 200 dpi, 2 inches by 36 inches give (400 + 100) x
    // 7200 = 3600000 bytes, or 10800000 for RGB.
    const double product = (resolution * lengthInch + 100.0) * (resolution * widthInch);
    // The negated comparison also turns away NaN. The range is tested on the double because
    // converting a value too large for the integer is undefined.
    if (!(product >= 0.0) || product > static_cast<double>(kMaxPictureBytes))
        return -1;
    const int64_t size = static_cast<int64_t>(product) * (rgb ? 3 : 1);
    // Tested again because tripling can pass the limit although the single plane did not.
    return size > kMaxPictureBytes ? -1 : size;
}

CNoiseTest::CNoiseTest() : m_pGrayPicture(new CPicture) {}

// The gray picture belongs to this object alone; m_pPicture and m_pScanner are left to their
// owners.
CNoiseTest::~CNoiseTest() { delete m_pGrayPicture; }

bool CNoiseTest::HasGrayChannel()
{
    if (!m_pScanner)
        return false;
    return m_pScanner->InquiryPages().GetFlag(PageC4, 11, 0, false) || m_pScanner->IsType7Or8();
}

std::string CNoiseTest::NoiseTifPath() { return (qln::environment::GetProgramDataFolder() / kNoiseTifName).string(); }

int CNoiseTest::InitTest(CScanner* scanner, const char* folder)
{
    m_pScanner = scanner;
    if (!scanner)
        return kNoPictureBuffer;
    // The folder acts only as a switch here; its text is not used, and the limit comes from the
    // section of the model byte. The limit is read before the steps that can fail, so it is set
    // even when one of them does.
    if (folder && *folder)
        m_iNoiseLimit = ReadNoiseLimit(scanner->InquiryPages().GetUInt8(PageC0, 65, 0));
    int r = scanner->ColorMatrix().SetUnityAll();
    if (r != 0) {
        Log_Msg("Error Setting Unity Matrix (Noise Test)");
        return r;
    }
    r = scanner->LoadPaperAndWait();
    if (r != 0) {
        Log_Msg("Error Loading Paper (Noise Test)");
        return r;
    }
    // MakeLightProfile stores a monochrome scan in the green profile, so green must be selected
    // for GetAverage to find it. A colour scanner keeps its present selection.
    if (!scanner->IsColorScanner())
        m_iSelectedColour = kColourGreen;
    return 0;
}

int CNoiseTest::ScanInto(CPicture* picture, bool rgb, double width, double length, int resolution)
{
    picture->Free();
    picture->m_iResolution = resolution;
    // MakeLightProfile later reads this format to tell three bytes per pixel from one.
    picture->m_PicData = rgb ? PIC_RGB : PIC_GRAY;
    // The size is refused, not wrapped, where it would pass what one picture may hold.
    const int64_t size = NoiseBufferSize(resolution, length, width, rgb);
    bool allocated = false;
    // A refused size (-1), a size of 0, a null buffer and a thrown text all end in the same
    // message and kNoPictureBuffer.
    if (size > 0) {
        try {
            allocated = picture->Alloc(size) != nullptr;
        } catch (const char*) {
            allocated = false;
        }
    }
    if (!allocated) {
        char text[64];
        std::snprintf(text, sizeof text, "m_ptrPic->m_iLength = %lld", static_cast<long long>(size));
        ShowMessage(text);
        return kNoPictureBuffer;
    }
    m_Scan.m_ptrPic = picture;
    m_Scan.m_ptrScanner = m_pScanner;
    const int r = m_Scan.Scan(0.0, kStripY, width, length, resolution, rgb ? 3 : 2, false, 255, 0, 50, 0, 1.0, 0, 0,
                              -1);
    // A scan error is shown here and also returned, so callers need not report it again.
    if (r != 0)
        ReportErrorCode(static_cast<QlnResult>(r), m_pScanner->GetHandle(), "OnTimer");
    return r;
}

int CNoiseTest::ScanProfile()
{
    if (!m_pScanner || !m_pPicture)
        return kNoPictureBuffer;
    CScanner& s = *m_pScanner;
    const bool colour = s.IsColorScanner();
    // The page gives the width in 1/1200 inch: 43200 is 36 inches.
    const double width = s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    const double length = StripLength(s.IsType7Or8());
    const int resolution = s.GetResolution();
    m_pPicture->Free();
    m_Scan.m_ptrPic = m_pPicture;
    m_Scan.m_ptrScanner = m_pScanner;
    if (s.GetPaperStatus() != kPaperReady) {
        s.LoadPaperAndWait();
        s.Q8_PaperReady(90, false);
    }
    int r = ScanInto(m_pPicture, colour, width, length, resolution);
    // Only a missing buffer ends the measurement here; after a scan error the lines received are
    // still written and averaged.
    if (r == kNoPictureBuffer)
        return r;
    const std::string tif = NoiseTifPath();
    const QlnResult written = m_pPicture->WriteTiff(tif.c_str());
    // The profiles are built from the picture in memory, so a TIFF that cannot be written is only
    // logged.
    if (written != 0)
        Log_Msg(std::string("Noise picture not written: ") + tif);
    MakeLightProfile(m_pPicture);

    if (colour && HasGrayChannel()) {
        CPicture* dialogPicture = m_pPicture;
        // The member points to the gray picture during the second scan. Both ways out must put the
        // dialog's picture back, or later measurements would scan into the wrong one.
        m_pPicture = m_pGrayPicture;
        r = ScanInto(m_pPicture, false, width, length, resolution);
        if (r == kNoPictureBuffer) {
            m_pPicture = dialogPicture;
            return r;
        }
        // The height is worked out first because MakeLightProfile takes no more lines than it
        // states.
        m_pPicture->CalcHeight();
        MakeLightProfile(m_pPicture);
        m_pPicture = dialogPicture;
    }
    s.LoadPaperAndWait();
    return r;
}

int CNoiseTest::MakeLightProfile(CPicture* picture)
{
    if (!picture || !picture->m_Buffer || picture->m_iWidth <= 0 || picture->m_iHeight <= 0)
        return 0;
    const bool rgb = picture->m_PicData == PIC_RGB;
    if (!rgb && picture->m_PicData != PIC_GRAY)
        return 0;
    const int32_t width = picture->m_iWidth;
    const int64_t bytesPerLine = static_cast<int64_t>(width) * (rgb ? 3 : 1);
    // Only the lines the buffer holds count, whatever the height says.
    const int64_t held = std::max<int64_t>(0, std::min<int64_t>(picture->m_iLength, picture->m_iReceived < 0
                                                                                         ? picture->m_iLength
                                                                                         : picture->m_iReceived));
    // A partly received line is dropped: an RGB picture 100 pixels wide has 300 bytes per line, so
    // 1000 bytes held give 3 lines even if the height says 10. A negative received count means the
    // whole buffer length is used.
    const int64_t lines = std::min<int64_t>(picture->m_iHeight, held / bytesPerLine);
    if (lines <= 0)
        return 0;
    const int32_t length = width + kProfilePad;
    // Set only once there are lines to average, so an unusable picture leaves the length matching
    // the old profiles. WriteNoiseFile limits its byte count by it.
    m_iProfileLength = length;
    const uint8_t* data = picture->m_Buffer;
    if (rgb) {
        // Sums in 64 bits: a column of 2^24 lines or more would pass 32.
        const std::vector<uint64_t> sums = SumColumns(data, bytesPerLine, lines);
        std::vector<uint64_t> r(width), g(width), b(width);
        for (int32_t c = 0; c < width; ++c) {
            // The bytes of a pixel lie side by side, so column 2 has its red, green and blue sums
            // at 6, 7 and 8.
            r[c] = sums[3 * c];
            g[c] = sums[3 * c + 1];
            b[c] = sums[3 * c + 2];
        }
        Fresh(m_red, length);
        Fresh(m_green, length);
        Fresh(m_blue, length);
        Finish(m_red, r.data(), width, lines);
        Finish(m_green, g.data(), width, lines);
        Finish(m_blue, b.data(), width, lines);
        return 0;
    }
    const std::vector<uint64_t> sums = SumColumns(data, bytesPerLine, lines);
    // A gray picture goes to the gray profile only on a colour scanner with a gray channel;
    // elsewhere it is the scanner's only profile and belongs in green.
    Profile& target = m_pScanner && m_pScanner->IsColorScanner() && HasGrayChannel() ? m_gray : m_green;
    Fresh(target, length);
    Finish(target, sums.data(), width, lines);
    return 0;
}

int CNoiseTest::GetAverage() const
{
    switch (m_iSelectedColour) {
    case kColourRed: return m_red.average;
    case kColourGreen: return m_green.average;
    case kColourBlue: return m_blue.average;
    case kColourGray: return m_gray.average;
    // The colour values are not contiguous: gray is 4, so 3 ends here.
    default: return 0;
    }
}

int CNoiseTest::LoadPaper()
{
    if (m_pScanner)
        m_pScanner->LoadPaperAndWait();
    return 0;
}

int CNoiseTest::SaveAs(const char* folder, const char* id, int width, const SaveChooser& choose)
{
    const std::string base = folder ? folder : "";
    const std::string ident = id ? id : "";
    std::string start = base;
    // The id becomes a subfolder with a trailing slash: "/data" and "A1" start in "/data/A1/".
    // Without an id the folder is taken as given.
    if (!ident.empty())
        start = (std::filesystem::path(base) / ident).string() + "/";
    std::string name = kNoiseFileName;
    MakeUniqueFileName(start, name);
    SaveRequest request{start, name, "*.con", NoiseFileNameFilters()};
    std::string chosen;
    // No chooser, a refusal or an empty path writes nothing. WriteNoiseFile shows its own message
    // on failure, so its result is not needed here.
    if (choose && choose(request, chosen) && !chosen.empty())
        WriteNoiseFile(chosen.c_str(), true, ident.c_str(), width);
    return 1;
}

std::string CNoiseTest::NoiseFileHeader(bool withId, const char* id, int width)
{
    CConHeader h;
    h.AddNoiseTestSection();
    if (m_pScanner) {
        char* name = m_pScanner->GetScannerNameCopy();
        h.AddScannerName(name ? name : "");
        // The copy belongs to this method and came as an array, hence delete[]; on null it does
        // nothing.
        delete[] name;
    } else {
        h.AddScannerName("");
    }
    if (withId)
        h.AddScannerId(id ? id : "");
    CProgramInfo info;
    info.Load(0, "Version", "Build");
    h.AddProgramName(info.programName);
    h.AddProgramVersion(info.versionLine);
    h.AddProgramBuild(info.buildLine);
    h.AddFirmwareRevision(m_pScanner ? m_pScanner->GetFirmwareRevision() : 0);
    h.AddFirmwareBuild(m_pScanner ? m_pScanner->GetFirmwareBuild() : 0);
    h.AddDate();
    h.AddTime();
    // This is the scanner's own width in 1/1200 inch, whereas AddWidth below takes the number of
    // profile bytes per colour.
    h.AddScannerWidth(m_pScanner ? m_pScanner->InquiryPages().GetInt32(PageC1, 28, 0) : 0);
    h.AddColorScanner(m_pScanner && m_pScanner->IsColorScanner());
    h.AddWidth(width);
    h.AddNoiseLimit(m_iNoiseLimit);
    // Set last, after each entry has been added, because the profile bytes follow directly behind
    // this text.
    h.SetDataPointer();
    return h.Header();
}

bool CNoiseTest::WriteNoiseFile(const char* path, bool withId, const char* id, int width)
{
    const std::string target = path ? path : "";
    const std::string header = NoiseFileHeader(withId, id, width);
    const bool colour = m_pScanner && m_pScanner->IsColorScanner();
    // Never more bytes than a profile holds.
    const size_t count = static_cast<size_t>(std::clamp(width, 0, m_iProfileLength));
    bool ok = !target.empty();
    if (ok) {
        plat::AtomicFile file(target);
        ok = file.IsOpen() && file.Write(header);
        auto put = [&](const Profile& p) {
            // After the first failed write the rest are skipped. A profile that was never filled
            // is left out without counting as a failure.
            if (ok && p.bytes)
                ok = file.Write(p.bytes.get(), count);
        };
        if (colour) {
            // The blocks follow each other without separators, so their order and equal length are
            // what tells the colours apart.
            put(m_red);
            put(m_green);
            put(m_blue);
            if (HasGrayChannel())
                put(m_gray);
        } else {
            put(m_green);
        }
        // Commit is reached only if each write succeeded; otherwise the target keeps its old
        // content.
        ok = ok && file.Commit();
    }
    if (!ok) {
        Log_Msg("Noise file not saved: " + target, true);
        ShowMessage("Noise file not saved: " + target);
    }
    return ok;
}

}  // namespace noise
