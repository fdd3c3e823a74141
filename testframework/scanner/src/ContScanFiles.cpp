// The camera-adjustment log and the oscilloscope and MTF data files of a
// continuous scan's block.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/ConHeader.h"
#include "environment/FileVersionInfo.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/atomic_file.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

// LogFilePath appends both names to the program folder; StartLogging later cuts the path at its
// last slash to get the folder it has to create.
constexpr const char* kLogSubFolder = "Lensguide";
constexpr const char* kLogFileName = "_Lensguide.con";

enum class Section { Oscilloscope, Mtf };

// The keys both data files share, in their order, after the section line.
CConHeader BuildHeader(CContScan& scan, Section section, bool writeId, const std::string& id, int width, int mag1,
                       int mag2, int mag3, int centre1, int centre2, int centre3, const char* extraText)
{
    // The order of these calls sets the order of the header lines. SetDataPointer has to stay
    // last, after extraText: a line added behind it would move the data away from where the
    // pointer says it begins.
    CScanner& s = *scan.m_ptrScanner;
    const CPicture& pic = scan.m_Pic;
    CConHeader h;
    // Every data file carries its DataPointer line right after the tag; the
    // MTF tag adder lays the tag line alone.
    if (section == Section::Oscilloscope) {
        h.AddOscilloscopeSection();
    } else {
        h.AddMtfSection();
        h.AddDataPointerLine();
    }
    const std::string name = s.GetScannerName();
    if (!name.empty())
        h.AddScannerName(name);
    if (writeId)
        h.AddScannerId(id);
    h.AddColor(pic.IsRGB() ? QLN_COLOR_RGB : QLN_COLOR_GRAY);
    h.AddCameraUsed(255);
    h.AddCorrected(scan.m_bCorrected);
    CProgramInfo program;
    program.Load(0, "Version", "Build");
    h.AddProgramName(program.programName);
    h.AddProgramVersion(program.versionLine);
    h.AddProgramBuild(program.buildLine);
    h.AddFirmwareRevision(s.GetFirmwareRevision());
    h.AddFirmwareBuild(s.GetFirmwareBuild());
    h.AddDate();
    h.AddTime();
    h.AddWidth(width);
    h.AddColorScanner(s.IsColorScanner());
    h.AddCameraCount(s.GetCameraCount());
    h.AddScannerWidth(s.InquiryPages().GetInt32(PageC1, 28, 0));
    h.AddGeneration(s.GetGeneration());
    h.AddScannerFamily(s.GetScannerFamily());
    // All eight entries are handed over as they are, while the width that WriteConFile announces
    // counts negative entries as 0.
    for (int c = 0; c < 8; ++c)
        h.AddCameraPix(c, pic.m_BiC[c]);
    h.AddSelectedCamera(scan.m_iSelectedCamera);
    h.AddMagnification(mag1, mag2, mag3);
    h.AddCenterLines(centre1, centre2, centre3);
    if (extraText && *extraText)
        h.AddLine(extraText);
    h.SetDataPointer();
    return h;
}

// `count` bytes from `data`, as far as `available` of them exist, the rest
// zeros: a file always holds what its header announces.
bool WritePadded(plat::AtomicFile& file, const uint8_t* data, int64_t count, int64_t available)
{
    // Null data counts as nothing available, and a negative availability as 0. With count 1000 and
    // available 600, 600 bytes are copied and 400 zeros follow. The count must not be negative,
    // because std::clamp needs its bounds in order.
    const int64_t have = data ? std::clamp<int64_t>(available, 0, count) : 0;
    if (have > 0 && !file.Write(data, static_cast<size_t>(have)))
        return false;
    if (count > have) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(count - have), 0);
        return file.Write(zeros.data(), zeros.size());
    }
    return true;
}

int64_t HeldBytes(const CPicture& pic)
{
    // Goes by the buffer's size, not by m_iReceived, so it bounds what may be read from memory and
    // does not tell how much a scan delivered.
    return pic.m_Buffer && pic.m_iLength > 0 ? pic.m_iLength : 0;
}

}  // namespace

// Assigns path only on success. A program folder "/opt/scan", with or without a trailing slash,
// gives "/opt/scan/Lensguide/_Lensguide.con"; nothing is created here.
bool CContScan::LogFilePath(std::string& path)
{
    std::string folder;
    if (!GetProgramPath(folder))
        return false;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    path = folder + kLogSubFolder + "/" + kLogFileName;
    return true;
}

void CContScan::CloseLog()
{
    if (m_LogFile) {
        std::fclose(m_LogFile);
        m_LogFile = nullptr;
    }
}

std::FILE* CContScan::StartLogging()
{
    if (!m_bQuiet)
        qln::op::Beep(1000, 100);
    Log_Msg("Start Logging");
    m_bLoggingActive = true;
    CloseLog();
    std::string path;
    if (!LogFilePath(path))
        return nullptr;
    // The path from LogFilePath contains a slash, so rfind finds one. The result of mkdir is
    // ignored because an existing folder is the normal case; a folder that is really missing makes
    // the fopen below fail.
    const std::string folder = path.substr(0, path.rfind('/'));
    ::mkdir(folder.c_str(), 0777);
    // Empties an earlier log and shows whether the path can be written. The stream is closed
    // before WriteConFile writes the same path, and the log is then reopened for appending so that
    // further lines land behind header and first line.
    std::FILE* created = std::fopen(path.c_str(), "wb+");
    if (!created)
        return nullptr;
    std::fclose(created);
    m_iLoggedLines = 0;

    bool useFixedPath = false;
    std::string fixedPath;
    std::string folderName;
    std::string program;
    if (GetProgramPath(program))
        ReadFixedPathFile(useFixedPath, fixedPath, folderName, -1, program);
    const int w = m_Pic.m_iWidth;
    WriteConFile(path, useFixedPath, folderName, 1, 16, 16, w / 2, w / 2, w / 2, nullptr);
    m_LogFile = std::fopen(path.c_str(), "ab");
    return m_LogFile;
}

void CContScan::LogLine()
{
    if (!m_LogFile && !StartLogging())
        return;
    if (m_Pic.GetPixelsCamerasAToD() < 1)
        return;
    // The first counted line is not written here, since WriteConFile has already put the start of
    // the picture behind the header. With m_iLinesToLog at 3, the first call only counts, the
    // second and third append, and the third closes the log.
    if (m_iLoggedLines != 0 && m_Pic.m_iWidth > 0) {
        const int64_t line = static_cast<int64_t>(m_Pic.m_iWidth) * (m_Pic.IsGray() ? 1 : 3);
        const int64_t bytes = std::min(line, HeldBytes(m_Pic));
        if (bytes > 0)
            std::fwrite(m_Pic.m_Buffer, 1, static_cast<size_t>(bytes), m_LogFile);
    }
    ++m_iLoggedLines;
    if (m_iLoggedLines >= m_iLinesToLog) {
        // The null m_LogFile makes a further LogLine call go through StartLogging, which empties
        // the file and counts from 0 again.
        CloseLog();
        m_bLoggingActive = false;
        // A quiet log is quiet once; the next one tells the operator again.
        if (m_bQuiet) {
            m_bQuiet = false;
        } else {
            qln::op::Beep(1000, 100);
            qln::op::Beep(1000, 100);
        }
    }
}

bool CContScan::WriteConFile(const std::string& path, bool writeId, const std::string& id, int mag1, int mag2,
                             int mag3, int centre1, int centre2, int centre3, const char* extraText)
{
    // A picture without data is refused here, whereas WriteMtfFile goes on and writes zeros in its
    // place.
    if (!m_Pic.m_Buffer || m_Pic.m_iLength <= 0)
        return false;
    int64_t width = 0;
    // Summed in 64 bits, as eight 32-bit entries can exceed an int, and capped before the cast
    // below. Entries of 5000, 5000 and -1 give 10000.
    for (int32_t bytes : m_Pic.m_BiC)
        width += std::max(bytes, 0);
    width = std::min<int64_t>(width, kMaxPictureBytes);
    const CConHeader h = BuildHeader(*this, Section::Oscilloscope, writeId, id, static_cast<int>(width), mag1, mag2,
                                     mag3, centre1, centre2, centre3, extraText);
    plat::AtomicFile file(path, 0644);
    if (!file.IsOpen())
        return false;
    // Commit is reached only after both writes succeeded, so a partly written file is not
    // committed.
    return file.Write(h.Header()) && WritePadded(file, m_Pic.m_Buffer, width, HeldBytes(m_Pic)) && file.Commit();
}

bool CContScan::WriteMtfFile(const std::string& path, bool writeId, const std::string& id, int mag1, int mag2,
                             int mag3, int centre1, int centre2, int centre3, const uint8_t* line1,
                             const uint8_t* line2, const uint8_t* line3, const uint8_t* line4, const uint8_t* line5,
                             int32_t value1, int32_t value2, int32_t value3, const uint8_t* block56,
                             const uint8_t* block7, const char* extraText)
{
    // The picture line takes all bytes of a pixel, the five extra lines one byte each. At 5000
    // pixels of 3 bytes the data are 15000 + 5 * 5000 + 12 + 56 + 7 = 40075 bytes, of which the
    // header's width announces the first 15000.
    const int64_t pixels = std::max(m_Pic.m_iWidth, 0);
    const int64_t width = std::min<int64_t>(pixels * m_Pic.GetBytesPerPixel(), kMaxPictureBytes);
    const CConHeader h = BuildHeader(*this, Section::Mtf, writeId, id, static_cast<int>(width), mag1, mag2, mag3,
                                     centre1, centre2, centre3, extraText);
    plat::AtomicFile file(path, 0644);
    if (!file.IsOpen())
        return false;
    bool ok = file.Write(h.Header()) && WritePadded(file, m_Pic.m_Buffer, width, HeldBytes(m_Pic));
    // A null line becomes zeros, which keeps the later parts at their offsets. A line that is
    // given must hold m_iWidth bytes, as the full count is passed as available.
    for (const uint8_t* line : {line1, line2, line3, line4, line5})
        ok = ok && WritePadded(file, line, pixels, pixels);
    // The values go out in the machine's own byte order, four bytes each.
    for (int32_t v : {value1, value2, value3})
        ok = ok && file.Write(&v, sizeof v);
    ok = ok && WritePadded(file, block56, 56, 56) && WritePadded(file, block7, 7, 7);
    return ok && file.Commit();
}
