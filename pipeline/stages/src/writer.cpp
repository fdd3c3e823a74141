/*
 * Copies the scan lines that pass through the stage into a TIFF file, with the overlap between
 * cameras cut away when the writer has no name. A setup call closes the file of the scan before,
 * and OpenFile picks the name, works out the line width and starts the image. Lines then run from
 * Process through the base class to IndividualProcessor and the 8 or 16 bit variant, and both
 * variants end in WriteLine. After the last buffer Process calls CloseFile. A non-null
 * m_pFileWriter means that an image has been started, and the opening, writing and closing code
 * relies on that.
 */
#include "pipeline/stages/writer.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "data/im_par.h"
#include "errors/TextConvert.h"
#include "imagefiles/IccProfileReader.h"
#include "imagefiles/TIFWriter.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/buffers/buffer.h"
#include "pipeline/calc/image_shape.h"

namespace {
// One counter for the whole process, so the numbered dump files of different chains share a
// number.
std::atomic<int> g_fileNumber{0};
}  // namespace

int CCalcWriter::FileNumber() { return g_fileNumber.load(); }
void CCalcWriter::SetFileNumber(int n) { g_fileNumber = n; }

// Counts up until no .tif file in the ini file's folder starts with the current number and an
// underscore. With 3 current and 3_0_Gain.tif present it goes on to 4. A folder that can't be
// found or opened leaves the number as it is.
void CCalcWriter::FindNextFileNumber() {
    char folder[PATH_MAX] = {};
    if (!FindPathOfIniFile(folder, sizeof folder))
        return;
    namespace fs = std::filesystem;
    for (;;) {
        // The underscore belongs to the prefix, so number 3 is not taken for used because of a
        // file such as 30_0_Gain.tif.
        const std::string prefix = std::to_string(g_fileNumber.load()) + "_";
        bool found = false;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            const std::string n = e.path().filename().string();
            // The size test comes first: it asks for at least one character between prefix and
            // ending, and keeps n.size() - 4 from wrapping around on short names.
            if (n.size() > prefix.size() + 4 && n.compare(0, prefix.size(), prefix) == 0 &&
                n.compare(n.size() - 4, 4, ".tif") == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return;
        ++g_fileNumber;
    }
}

// A null name selects the cutting of the camera overlap. Null texts become empty strings, because
// std::string can't be built from a null pointer.
CCalcWriter::CCalcWriter(int chainIndex, const char* name, const char* folder, CLog* log)
    : CCalculation(log), m_bCutOverlap(name == nullptr), m_name(name ? name : ""), m_folder(folder ? folder : ""),
      m_chain(chainIndex) {
    m_Type = eTiff;
    // The defaults of 1 and 0 write every line; WriteLine applies both values.
    m_keep = ReadPipralIniFile("EXTRAS", "WRITER_KEEP", 1, false);
    m_discard = ReadPipralIniFile("EXTRAS", "WRITER_DISCARD", 0, false);
    m_LineCount = 0;
}

// Closing may log or fail, and an exception that left a destructor would end the program, so it
// stops here.
CCalcWriter::~CCalcWriter() {
    try {
        CloseFile();
    } catch (...) {
    }
}

void CCalcWriter::LogState() {
    if (g_LogLevel > 0)
        m_pLog->WriteLine("CCalcWriter:");
}

void CCalcWriter::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(142, "No up/downgrade 8/16 Bit modes done by CCalcWriter");
    m_CalcMode = 0;
    // The six entries hold plain forms only, so the SSE2 overrides below, which just fail, are not
    // reached through this table.
    static const tVariant variants[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                         &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                         &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16};
    ChooseVariant(variants);
}

void CCalcWriter::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes)
        return;
    if (m_bCutOverlap) {
        const size_t n = static_cast<size_t>(m_NrCameras > 0 ? m_NrCameras : 0);
        m_pixels.assign(n, 0);
        m_cutLeft.assign(n, 0);
        m_cutRight.assign(n, 0);
    }
}

int CCalcWriter::IndividualSetupForScan(pipral::CLineMask*) {
    if (const int r = CloseFile(); r != 0)
        return r;
    // Behind a bypassed stage no file is opened. The writer still hands its lines on, see
    // IndividualProcessor.
    m_bDisabled = m_pPrev && m_pPrev->IsByPassed();
    if (m_bDisabled)
        return 0;
    if (m_bCutOverlap) {
        if (m_ImParsInput.outputType != pipral::eStitched)
            Fail(185, "Unhandled outputType: m_ImParsInput.outputType != eStitched");
        const int cams = m_ImParsInput.GetNrCam();
        m_pixels.assign(static_cast<size_t>(cams), 0);
        m_cutLeft.assign(static_cast<size_t>(cams), 0);
        m_cutRight.assign(static_cast<size_t>(cams), 0);
        for (int i = 0; i < cams; ++i) {
            const size_t k = static_cast<size_t>(i);
            m_pixels[k] = m_ImParsInput.perCameraLayout ? m_ImParsInput.GetPixelsPerCamera(i) : 0;
            // Without this callback the cuts stay 0 and the cameras are written at full width.
            if (m_overlaps)
                m_overlaps(i, m_cutLeft[k], m_cutRight[k]);
        }
    }
    return OpenFile();
}

// Opens a new file with the camera widths and cuts from the last full setup, which are not worked
// out again here.
int CCalcWriter::IndividualQuickSetupForScan() {
    if (const int r = CloseFile(); r != 0)
        return r;
    m_bDisabled = m_pPrev && m_pPrev->IsByPassed();
    if (m_bDisabled)
        return 0;
    return OpenFile();
}

int CCalcWriter::OpenFile() {
    if (m_pFileWriter)
        Fail(584, "FILE WRITER : not NULL");
    char name[1300];
    // With folder out/, file number 4, chain 0 and name Gain this gives out/0_Gain.tif for one
    // name and out/4_0_Gain.tif otherwise. The folder is put in front as it stands, so it has to
    // bring its own separator.
    if (m_bDump && m_bOneName)
        std::snprintf(name, sizeof name, "%s%d_%s%s", m_folder.c_str(), m_chain, m_name.c_str(), ".tif");
    else if (m_bDump)
        std::snprintf(name, sizeof name, "%s%d_%d_%s%s", m_folder.c_str(), g_fileNumber.load(), m_chain,
                      m_name.c_str(), ".tif");
    else
        std::snprintf(name, sizeof name, "%s",
                      qln::errors::Utf16ToUtf8(std::u16string_view(m_ImParsInput.filepath)).c_str());
    m_fileName = name;
    if (m_fileType != 2)
        Fail(529, "Unhandled filetype");
    auto writer = std::make_unique<CTIFWriter>();
    writer->SetFileName(qln::errors::Utf8ToUtf16(m_fileName));
    writer->SetOptions(kTifCompressNone, m_ImParsInput.bigTiff, nullptr, false, m_ImParsInput.dpi_y, false);
    std::unique_ptr<CFileIccProfileReader> icc;
    if (m_ImParsInput.ICCpath[0] != 0) {
        // A bare name is looked up in the colour folders, a path is used as given.
        icc = std::make_unique<CFileIccProfileReader>(std::u16string_view(m_ImParsInput.ICCpath));
        writer->SetIccProfile(icc.get());
    }
    m_width = m_ImParsInput.actualPixelsPerLine;
    if (m_bCutOverlap && !m_pixels.empty()) {
        // Three cameras of 100 pixels with cuts 0/5, 5/5 and 5/0 give 95 + 90 + 95 = 280. A camera
        // with cuts wider than itself counts as 0 and doesn't shorten the others.
        int width = 0;
        for (size_t i = 0; i < m_pixels.size(); ++i)
            width += std::max(0, m_pixels[i] - m_cutLeft[i] - m_cutRight[i]);
        m_width = width;
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  FILE WRITER : Number of pixel per line in raw file: " + std::to_string(width) + " (" +
                              std::to_string(m_ImParsInput.actualPixelsPerLine) + ")");
    }
    const QlnResult r = writer->BeginImage(PixelKind(m_ImParsInput.factor8Bit, m_ImParsInput.colorsPerPixel), m_width,
                                           0, m_ImParsInput.dpi_x, nullptr, 0);
    // The profile reader is only lent for BeginImage. The writer lives on after this function, so
    // its pointer is cleared before the reader is destroyed.
    writer->SetIccProfile(nullptr);
    icc.reset();
    // On failure the local writer is destroyed and m_pFileWriter stays null, so WriteLine ignores
    // the lines and CloseFile has nothing to do.
    if (r != 0) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  FILE WRITER : Error opening writer file: " + m_fileName +
                              ", error: " + std::to_string(static_cast<int32_t>(r)));
        m_LineCount = 0;
        return static_cast<int>(r);
    }
    m_pFileWriter = std::move(writer);
    if (g_LogLevel > 0)
        m_pLog->WriteLine("  FILE WRITER : Opened writer file: " + m_fileName);
    m_LineCount = 0;
    m_keeping = true;
    m_keepCounter = m_discardCounter = 0;
    return 0;
}

// May be called at any time: with no open file it returns 0. The writer is released even if
// EndImage reports an error, as OpenFile refuses to start while one is held.
int CCalcWriter::CloseFile() {
    if (!m_pFileWriter)
        return 0;
    const QlnResult r = m_pFileWriter->EndImage(false);
    if (r != 0 && g_LogLevel > 0)
        m_pLog->WriteLine("  FILE WRITER : Error closing writer file: " + m_fileName +
                          ", error: " + std::to_string(static_cast<int32_t>(r)));
    m_pFileWriter.reset();
    if (g_LogLevel > 0)
        m_pLog->WriteLine("  FILE WRITER : Closed writer file: " + m_fileName);
    m_LineCount = 0;
    return static_cast<int>(r);
}

void CCalcWriter::Process(tBuffer* in) {
    // In a chain the end comes in the writer's own buffer (no buffer given).
    const bool last = (in ? in : &m_Buffer)->bLastBuffer;
    // The base runs first so that the lines of the last buffer are in the file before it is
    // closed.
    CCalculation::Process(in);
    if (!m_bDisabled && last) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("  FILE WRITER : m_pBufOut->bLastBuffer == true");
        CloseFile();
    }
}

// The line goes on to the output buffer whole, including the overlap, and also while the writer is
// disabled. Cutting affects the file alone.
bool CCalcWriter::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    if (m_pBufOut && data)
        tBufferCopy(m_pBufOut, 0, data, m_ImParsInput.bytesPerLine, m_pLog);
    if (!m_bDisabled)
        CallVariant(data, produce);
    return false;  // the base counts the line
}

bool CCalcWriter::ProcessNormal_8(unsigned char* data, bool&) {
    WriteLine(data, "_8");
    return false;
}

bool CCalcWriter::ProcessNormal_16(unsigned char* data, bool&) {
    WriteLine(data, "_16");
    return false;
}

bool CCalcWriter::ProcessSSE2_8(unsigned char*, bool&) { Fail(392, "CCalcWriter::ProcessSSE2_8 is not yet implemented"); }
bool CCalcWriter::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(398, "CCalcWriter::ProcessSSE2_16 is not yet implemented");
}

void CCalcWriter::WriteLine(const unsigned char* line, const char* variant) {
    if (!m_pFileWriter || !line)
        return;
    try {
        if (m_keeping) {
            if (++m_keepCounter >= m_keep) {
                m_keeping = false;
                m_keepCounter = m_discardCounter = 0;
            }
        } else if (++m_discardCounter <= m_discard) {
            return;
        } else {
            m_keeping = true;
            // The line that ends a discard run is itself written, so it counts as the first kept
            // one.
            m_keepCounter = 1;
            m_discardCounter = 0;
        }
        uint8_t* out = m_pFileWriter->GetLineBuffer();
        if (!out)
            Fail(361, "NULL buffer received from m_pFileWriter");
        const int64_t inBytes = m_ImParsInput.bytesPerLine;
        if (m_bCutOverlap && !m_pixels.empty()) {
            // The sample size of the line (1 or 2 bytes), so 8-bit lines are
            // cut at the same pixels as 16-bit ones.
            const int64_t unit = static_cast<int64_t>(m_ImParsInput.factor8Bit) * m_ImParsInput.colorsPerPixel;
            const int64_t outBytes = static_cast<int64_t>(m_width) * unit;
            int64_t src = 0, dst = 0;
            for (size_t i = 0; i < m_pixels.size(); ++i) {
                // src walks over the full input line and dst over the cut one. With 6 bytes per
                // pixel and two 100 pixel cameras cut 0/5 and 5/5, the first copies 570 bytes from
                // 0 and leaves src at 600; the second copies 540 from 630 to 570 and ends at 1200.
                src += m_cutLeft[i] * unit;
                const int64_t n = static_cast<int64_t>(m_pixels[i] - m_cutLeft[i] - m_cutRight[i]) * unit;
                // Keeps the copy inside both lines when the camera widths don't agree with the
                // line lengths.
                if (n > 0 && src + n <= inBytes && dst + n <= outBytes) {
                    std::memcpy(out + dst, line + src, static_cast<size_t>(n));
                    dst += n;
                }
                src += std::max<int64_t>(n, 0) + m_cutRight[i] * unit;
            }
        } else {
            const int64_t outBytes = static_cast<int64_t>(m_width) * m_ImParsInput.factor8Bit * m_ImParsInput.colorsPerPixel;
            std::memcpy(out, line, static_cast<size_t>(std::min(inBytes, outBytes)));
        }
        m_pFileWriter->PutLine();
    } catch (...) {
        // Logged before CloseFile, which sets m_LineCount back to 0.
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("  FILE WRITER : error in ProcessNormal") + variant + " " +
                              std::to_string(m_LineCount));
        // An error ends the file but not the scan: the writer is null from here on, and later
        // lines return at the top.
        CloseFile();
    }
}
