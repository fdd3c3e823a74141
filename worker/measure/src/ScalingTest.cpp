#include "measure/ScalingTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/LegacySettings.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/notify.h"

namespace {

// ScanThread treats this code as the normal end of a scan and turns it into 0.
constexpr int kEndOfMedium = 15113;
constexpr int kCheckCondition = 2;
constexpr int kErrorCancelled = 120;
constexpr int kDataTypeImage = 0;
constexpr int kStitchBuffer = 1;
constexpr int kStitchBufferBytes = 20;

// Writes the lowest byte first whatever the machine's own byte order: 0x12345678 becomes 78 56 34
// 12. GetLE32 reads it back the same way.
void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t GetLE32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::string WithSlash(std::string folder)
{
    // An empty folder stays empty; with a slash added it would name the root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ProgramFolder() { return WithSlash(qln::environment::GetProgramDataFolder().string()); }

void Inform(const char* text) { plat::Notify(plat::NotifyKind::Information, "Scaling test", text); }

}  // namespace

namespace scalingfile {

// Builds the header that stands before the rows in the scan file. The numbers from byte 12 on are
// 32-bit little-endian values, and ReadHeader picks resolution, width and height from bytes 20, 28
// and 32.
std::array<uint8_t, kHeaderSize> MakeHeader(int resolution, int width, int height)
{
    std::array<uint8_t, kHeaderSize> h{};
    std::fill(h.begin(), h.begin() + 4, uint8_t{0x80});
    std::memcpy(h.data() + 4, "QUILLON", 7);
    h[11] = 0;
    PutLE32(h.data() + 12, kHeaderSize);
    PutLE32(h.data() + 16, 100);
    // The resolution is stored in hundredths, so 600 dpi is written as 60000, and ReadHeader
    // divides by 100 again.
    PutLE32(h.data() + 20, static_cast<uint32_t>(resolution * 100));
    PutLE32(h.data() + 24, static_cast<uint32_t>(resolution * 100));
    PutLE32(h.data() + 28, static_cast<uint32_t>(width));
    PutLE32(h.data() + 32, static_cast<uint32_t>(height));
    PutLE32(h.data() + 36, 1);
    return h;
}

// Only the length is tested here. Whether width and resolution can be used is decided by
// LoadScanBytes.
bool ReadHeader(std::span<const uint8_t> bytes, Header& header)
{
    // Cleared first, so that a refused header does not leave values from an earlier file.
    header = {};
    if (bytes.size() < static_cast<size_t>(kHeaderSize))
        return false;
    header.resolution = GetLE32(bytes.data() + 20) / 100;
    header.width = GetLE32(bytes.data() + 28);
    header.height = GetLE32(bytes.data() + 32);
    return true;
}

}  // namespace scalingfile

CScalingTest::CScalingTest(int scannerHandle) : m_RunTable(kRunTableEntries, 0)
{
    // The handle has to be attached before anything else, because the type query below and
    // InitSide both ask the scanner.
    m_Scanner.AttachHandle(scannerHandle);
    m_iStatus = 0;
    m_bStop = false;
    m_bCIS = m_Scanner.IsType7Or8();
    // InitSide works on the current side, so the pointer is moved before each call. Side 0 comes
    // last and therefore remains the current side.
    for (CScalingSide* side : {&m_Sides[1], &m_Sides[0]}) {
        m_pCurrentSide = side;
        side->m_bRulerAnalysed = side->m_bRulerSuccess = false;
        InitSide();
    }
    m_bXScaling = false;
    m_bReloadAfterScan = true;
    m_bModeFlag = false;
}

// Attaches no scanner and sets up no side; meant for scan data that already exist.
CScalingTest::CScalingTest(AnalysisOnly) : m_RunTable(kRunTableEntries, 0) {}

CScalingTest::~CScalingTest()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

// Scan and analysis both get the path from here, so the same folder argument leads both to the
// same file. A null or empty folder means the program data folder.
std::string CScalingTest::ScanFilePath(const char* folder) const
{
    const std::string base = folder != nullptr && folder[0] != '\0' ? WithSlash(folder) : ProgramFolder();
    return base + scalingfile::kFileName;
}

// ---------------------------------------------------------------- the scan

void CScalingTest::AppendToFile(const uint8_t* data, int64_t length)
{
    // A short write closes the stream, which turns later calls into no-ops, and sets the line
    // count to -1. ScanThread does not count on from a negative number, and Run takes it as an
    // unusable file.
    if (m_pFile != nullptr && length > 0 && std::fwrite(data, 1, static_cast<size_t>(length), m_pFile) !=
                                                static_cast<size_t>(length)) {
        Log_Msg("CScalingTest: writing the scan file failed");
        std::fclose(m_pFile);
        m_pFile = nullptr;
        m_iScanLines = -1;
    }
}

void CScalingTest::RewriteHeader()
{
    // Width and line count are known only after the scan, so Run writes an empty header first and
    // this puts the real one over it. Both have the same size, so the rows behind it stay where
    // they are.
    if (m_pFile == nullptr)
        return;
    const auto header = scalingfile::MakeHeader(m_iScanResolution, m_iScanWidth, std::max(m_iScanLines, 0));
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), m_pFile) != header.size()) {
        Log_Msg("CScalingTest: rewriting the scan file's header failed");
        m_iScanLines = -1;
    }
}

// Returns the scanner's result code, while m_iStatus holds the outcome of the measurement. A
// result of 0 can therefore come with a status other than 0, for example when a line was not
// found.
int CScalingTest::Run(const char* folder)
{
    m_iStatus = 0;
    m_strFolder = folder != nullptr ? folder : "";
    const std::string path = ScanFilePath(folder);
    // A file left by an earlier run must not be measured as this run's scan.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    m_pFile = plat::OpenResultFileStream(path, true);
    bool fileOk = m_pFile != nullptr;
    if (!fileOk)
        Log_Msg_Txt("CScalingTest::Run: cannot create the scan file", path);
    m_iScanWidth = m_iScanLines = m_iScanResolution = 0;
    // Reserves the header's room at the start of the file, so that the rows can be appended
    // straight behind it.
    const auto empty = scalingfile::MakeHeader(0, 0, 0);
    AppendToFile(empty.data(), empty.size());

    (void)m_Scanner.WriteBuffer9(1);
    const bool extended = m_Scanner.IsExtendedThicknessMode();
    if (!extended)
        (void)m_Scanner.Q8_PaperReady(90, false);
    // Without paper there is no scan: the stream is closed here, because the clean-up further down
    // is not reached.
    if (const int loaded = m_Scanner.LoadPaperAndWait(); loaded != 0) {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
        m_pFile = nullptr;
        return loaded;
    }
    if (extended)
        plat::SleepMs(5000);
    else
        (void)m_Scanner.Q8_PaperReady(90, false);

    const int result = ScanThread();

    // PrepareScan changed the stitch values for extended thickness; the saved ones go back whether
    // the scan succeeded or not.
    if (m_bExtendedThickness) {
        (void)m_Scanner.SetStitchValues3(m_SavedStitch[0], m_SavedStitch[1], m_SavedStitch[2]);
        m_bExtendedThickness = false;
    }
    RewriteHeader();
    (void)m_Scanner.WriteBuffer9(0);
    if (m_bReloadAfterScan)
        (void)m_Scanner.LoadPaperAndWait();
    (void)m_Scanner.WriteBuffer9(1);
    if (m_pFile != nullptr) {
        // Closing writes out what is still buffered and can fail, so its result counts for the
        // file too.
        if (std::fclose(m_pFile) != 0)
            fileOk = false;
        m_pFile = nullptr;
    } else {
        fileOk = false;
    }
    if (m_iScanLines < 0)
        fileOk = false;

    if (result == 0) {
        // A scan file that could not be made or written holds no measurement:
        // the lines count as not found.
        if (!fileOk) {
            m_iStatus = 1;
            return result;
        }
        // The ruler's status is set during the scan, before the lines are looked for. A failed
        // line search overwrites it with its own status, and a successful one gives the ruler's
        // status back, so a ruler failure is not lost.
        const int ruler = m_iStatus;
        const bool measured = AnalyseScanFile(folder);
        if (measured && ruler != 0)
            m_iStatus = ruler;
    }
    return result;
}

void CScalingTest::PrepareScan()
{
    CScanner& s = m_Scanner;
    (void)s.SendGammaCurve(1.0, 0, 0);
    // 27401 / 1200 is about 22.8 inches. Extended thickness scans about two inches more, 29801 /
    // 1200 or 24.8 inches.
    double length = 27401.0 / 1200.0;
    m_bExtendedThickness = false;
    if (s.IsExtendedThicknessMode()) {
        m_bExtendedThickness = true;
        uint8_t buffer[kStitchBufferBytes] = {};
        (void)ScanFwd_ReadBuffer(s.GetHandle(), buffer, 1, kStitchBuffer, 0, kStitchBufferBytes);
        // Run writes these three values back after the scan.
        m_SavedStitch = {buffer[0], buffer[1], buffer[2]};
        std::string text;
        ReadFactoryTestIniValue("Miscellaneous", "CORVATH_EXTENDED_STITCH_OFFSET", "Not Found",
                                                  text);
        int ab = 8, bc = 8, cd = 8;
        if (text == "Not Found" ||
            std::sscanf(text.c_str(), "[AB]%d [BC]%d [CD]%d", &ab, &bc, &cd) != 3) {
            if (text == "Not Found")
                Inform("CORVATH_EXTENDED_STITCH_OFFSET not found");
            // sscanf may have filled the first one or two numbers before it failed: "[AB]5 [BC]x"
            // leaves ab at 5. Setting the three together avoids a mix of read values and defaults.
            ab = bc = cd = 8;
        }
        const int set = s.SetStitchValues3(m_SavedStitch[0] + ab, m_SavedStitch[1] + bc, m_SavedStitch[2] + cd);
        // A refused stitch setting is only logged, and the scan goes on.
        if (set != 0)
            LogErrorCodeWithoutBox(static_cast<QlnResult>(set), s.GetHandle());
        length = 29801.0 / 1200.0;
    }
    m_bLensSaved = false;
    if (s.IsType7Or8()) {
        (void)s.EnableAllCalculations(true);
        // For an X scaling run on side 0, lens correction is made neutral and X scaling is set to
        // 0 for the scan. The flag set at the end tells RestoreLensAndXScaling that there is
        // something to put back.
        if (m_pCurrentSide == &m_Sides[0] && m_bXScaling) {
            (void)s.ReadLensCorrection();
            (void)s.SetNeutralLensCorrection();
            m_iSavedXScaling = 0;
            (void)s.Scaling().GetX_ThousandsOfAPercent(m_iSavedXScaling, CScaling::Calibration);
            (void)s.Scaling().SetX_ThousandsOfAPercent(0, CScaling::Calibration);
            m_bLensSaved = true;
        }
    }
    m_bCIS = s.IsType7Or8();
    const int width = s.InquiryPages().GetInt32(PageC1, 28, 0);
    const int pageReadSize = s.InquiryPages().GetInt32(PageC1, 24, 0);
    const int resolution = s.GetResolution();
    // Rounded rather than cut off, because 27401 / 1200 * 1200 in floating point may come out just
    // below 27401.
    const int lengthUnits = static_cast<int>(std::lround(length * 1200.0));
    int set;
    // The 80 percent of the page's read size must match the reduction in ScanThread, which reads
    // blocks of that size.
    if (!m_bCIS)
        set = s.SetScanWindow(1, resolution, 0, 0, width, lengthUnits, 104, 1000, 0, 0, 0, pageReadSize * 8 / 10, 0);
    else
        set = s.SetScanWindow(2, resolution, 0, 0, width, lengthUnits, 0, 1000, 0, 0, 0, pageReadSize, 25);
    // Paper is moved and the scan is started only when the scanner accepted the window.
    if (set == 0) {
        (void)s.MovePaperToWindow();
        (void)s.SendScanCommand(0);
    }
}

// Called on each way out of ScanThread. The flag makes it do nothing if PrepareScan saved nothing
// or the values are already back.
void CScalingTest::RestoreLensAndXScaling()
{
    if (!m_bLensSaved)
        return;
    (void)m_Scanner.RestoreLensCorrection();
    (void)m_Scanner.Scaling().SetX_ThousandsOfAPercent(m_iSavedXScaling, CScaling::Calibration);
    m_bLensSaved = false;
}

// Runs the lens measurement on the collected ruler as a pure check: no factors are stored. A
// failure sets status 7, but the scan's own result code stays as it is.
void CScalingTest::AnalyseRuler()
{
    CScalingSide& side = *m_pCurrentSide;
    CLensCorrection lens;
    lens.m_ptrScanner = &m_Scanner;
    lens.m_bCheckOnly = true;
    lens.m_bSaveFactors = false;
    lens.m_bSaveXFactor = false;
    // The analysis's 600-dpi flag: the measurement's "the factors also serve
    // the other resolutions" switch, which a calibration sets after it chose
    // the 600 dpi mode. It only acts when factors are stored, which a check
    // never does. The lens measurement knows no sides: the side-2 flag has
    // nothing to select there (the picture is what the current side scanned).
    lens.m_bAllResolutions = m_RulerPicture.m_iResolution == 600;
    lens.m_bNeutralDuringScan = false;
    // The measurement takes its picture over; the ruler picture stays for the
    // owner's saved picture.
    CPicture ruler;
    // A copy that fails counts as a failed measurement, hence the -1.
    const int measured = ruler.Copy(m_RulerPicture) ? lens.MeasurePicture(&ruler) : -1;
    side.m_bRulerAnalysed = true;
    side.m_bRulerSuccess = measured == 0 && lens.m_bResult;
    if (!side.m_bRulerSuccess) {
        m_iStatus = 7;
        return;
    }
    side.m_dRulerLength1 = lens.m_dMeasuredCm;
    side.m_dRulerLength2 = lens.m_dNominalCm;
    // The scanner's camera count is limited to the size of the lens object's camera array.
    const int cameras = std::clamp(m_Scanner.GetCameraCount(), 0, CLensCorrection::kCameras);
    for (int c = 0; c < cameras; ++c)
        (void)CheckCameraDeviation(c, lens.m_Camera[c].m_dScaleDeviation);
}

bool CScalingTest::CheckCameraDeviation(int camera, double deviation)
{
    // The deviation is a fraction and the limit a percentage: 0.002 is compared as 0.2.
    if (!(std::fabs(deviation * 100.0) > kCameraDeviationLimitPercent))
        return true;
    Log_Msg("Camera Deviation failed----------------------------------");
    Log_Msg_Int("Camera", camera);
    Log_Msg_Double("Camera deviation", deviation);
    return false;
}

// Reads the scan until an error, the end of the paper, a stop or a cancel. Data from a CIS scanner
// arrive as gray bytes and are turned into runs here; other scanners deliver runs already. The
// runs go to the scan file, and a stretch of gray rows is set aside for AnalyseRuler. It runs in
// the caller's thread and returns only when the scan is over.
int CScalingTest::ScanThread()
{
    CScanner& s = m_Scanner;
    PrepareScan();
    plat::SleepMs(1000);

    int readSize = s.InquiryPages().GetInt32(PageC1, 24, 0);
    if (!m_bCIS)
        readSize = readSize * 8 / 10;
    // At least one byte, because the size serves as buffer length and as the upper limit for the
    // bytes read.
    readSize = std::max(readSize, 1);
    const int resolution = s.GetResolution();
    m_ScanPicture.Free();
    m_ScanPicture.Alloc(readSize);
    m_ScanPicture.m_PicData = PIC_BW;
    m_ScanPicture.m_iWidth = 0;
    m_ScanPicture.m_iHeight = 0;
    m_ScanPicture.m_iReceived = 0;
    m_ScanPicture.m_iResolution = resolution;
    m_iScanResolution = resolution;
    m_iScanWidth = 0;
    m_iScanLines = std::max(m_iScanLines, 0);
    m_RulerPicture.Free();
    m_iRowsScanned = 0;
    m_bCollectingRuler = false;
    m_bRulerDone = false;
    // The debug pictures are written only if this marker file exists in the program data folder.
    const bool debugSave = std::filesystem::exists(ProgramFolder() + "SaveSTestPic.ON");
    CPicture debugPicture;
    int64_t debugFilled = 0;
    int64_t sumLines = 0;
    // Gray bytes of a line that the last read ended inside.
    std::vector<uint8_t> pending;
    std::vector<uint8_t> runs;
    bool first = true;
    int cameraCounts[8] = {};

    while (true) {
        int got = 0;
        int result = ScanFwd_Read(s.GetHandle(), m_ScanPicture.m_Buffer, readSize, kDataTypeImage, 0, &got);
        // The reported count is held inside the buffer, since the copies below rely on it.
        got = std::clamp(got, 0, readSize);
        // Emptied on each pass; otherwise a read without data would append the previous block
        // again.
        runs.clear();
        if (got > 0) {
            if (first) {
                first = false;
                (void)s.GetCameraPixels_8(cameraCounts, 8);
                for (int c = 0; c < 8; ++c)
                    m_ScanPicture.SetCameraPixels(c, std::max(cameraCounts[c], 0));
                if (m_bCIS) {
                    const int64_t width = std::max(m_ScanPicture.SumCameraPixels(7), 1);
                    const int64_t lines = static_cast<int64_t>(2.5 * resolution);
                    // Room for 2.5 inches of rows at least 44 inches wide: at 600 dpi that is
                    // 26400 * 1500 = 39,600,000 bytes.
                    const int64_t bytes = std::max<int64_t>(static_cast<int64_t>(44.0 * resolution), width) * lines;
                    try {
                        m_RulerPicture.Alloc(bytes);
                        m_RulerPicture.m_PicData = PIC_GRAY;
                        m_RulerPicture.m_iResolution = resolution;
                        m_RulerPicture.m_iReceived = 0;
                        for (int c = 0; c < 8; ++c)
                            m_RulerPicture.SetCameraPixels(c, std::max(cameraCounts[c], 0));
                        m_RulerPicture.m_iWidth = static_cast<int32_t>(width);
                        m_RulerPicture.m_iWidth3 = static_cast<int32_t>(3 * width);
                        m_RulerPicture.m_iHeight = 0;
                    } catch (const char*) {
                        // Without memory the ruler check is dropped and the scan continues; the
                        // missing buffer is the sign for this further down.
                        m_RulerPicture.Free();
                    }
                }
                if (debugSave && !debugPicture.AllocBlank(44 * 600, 24 * 600, 600, PIC_GRAY))
                    debugPicture.Free();
            }
            if (m_bCIS) {
                const int width = std::max(m_ScanPicture.SumCameraPixels(7), 0);
                pending.insert(pending.end(), m_ScanPicture.m_Buffer, m_ScanPicture.m_Buffer + got);
                // Only whole lines are taken. With a width of 1000, 300 bytes left over and 2500
                // new ones, two lines are processed and 800 bytes wait for the next read.
                const int64_t lines = width > 0 ? static_cast<int64_t>(pending.size()) / width : 0;
                const int64_t bytes = lines * width;
                if (lines > 0) {
                    CPicture block;
                    block.Alloc(bytes);
                    std::memcpy(block.m_Buffer, pending.data(), static_cast<size_t>(bytes));
                    block.m_iReceived = static_cast<int32_t>(bytes);
                    block.m_PicData = PIC_GRAY;
                    block.m_iResolution = resolution;
                    for (int c = 0; c < 8; ++c)
                        block.SetCameraPixels(c, std::max(cameraCounts[c], 0));
                    block.m_iWidth = width;
                    block.m_iWidth3 = 3 * width;
                    block.m_iHeight = static_cast<int32_t>(lines);
                    // The black level comes from the first block with whole lines and then holds
                    // for the whole scan, so rows of different blocks are judged alike.
                    if (m_iRowsScanned == 0) {
                        int a0 = 0, a1 = -1;
                        block.GetCameraPixelRange(0, a0, a1);
                        // A camera without pixels gives an empty range; the mean is then taken
                        // over the full width.
                        if (a1 < a0)
                            a1 = width - 1;
                        double mean = 0.0;
                        // A third of the mean gray becomes the level: a mean of 210 gives 70. The
                        // lower limit of 1 also covers a black start.
                        if (block.GetAreaAverage(0, a0, a1, static_cast<int>(lines) - 1, mean))
                            m_iLevel = std::clamp(static_cast<int>(mean / 3.0), 1, 255);
                    }
                    if (m_RulerPicture.m_Buffer != nullptr && !m_bRulerDone) {
                        m_iRowsScanned += lines;
                        // Collecting starts once more than 11 inches have passed, which is after
                        // row 6600 at 600 dpi. It ends at 2.25 inches or 1350 rows, while the
                        // buffer was sized for 2.5 inches, because blocks are appended whole.
                        if (!m_bCollectingRuler && m_RulerPicture.m_iHeight < 2 * resolution &&
                            m_iRowsScanned > 11LL * resolution)
                            m_bCollectingRuler = true;
                        if (m_bCollectingRuler) {
                            m_RulerPicture.AppendPicture(block);
                            Log_Msg_Int("Ruler Pic Height", m_RulerPicture.m_iHeight);
                            if (m_RulerPicture.m_iHeight >= 9 * resolution / 4) {
                                m_bCollectingRuler = false;
                                m_bRulerDone = true;
                            }
                        }
                    } else {
                        // Rows are still counted when no ruler is being collected, so that the
                        // first-block test above holds only once.
                        m_iRowsScanned += lines;
                    }
                    if (debugPicture.m_Buffer != nullptr) {
                        // The debug picture has a fixed size; rows beyond it are left out instead
                        // of written past its end.
                        const int64_t room = std::max<int64_t>(debugPicture.m_iLength, 0) - debugFilled;
                        const int64_t n = std::min(room, bytes);
                        for (int64_t i = 0; i < n; ++i)
                            debugPicture.m_Buffer[debugFilled + i] = block.m_Buffer[i] > m_iLevel ? 255 : 0;
                        debugFilled += std::max<int64_t>(n, 0);
                    }
                    sumLines += lines;
                    (void)block.ConvertGrayToBW(static_cast<uint8_t>(m_iLevel));
                    runs.assign(block.m_Buffer, block.m_Buffer + std::max(block.m_iReceived, 0));
                    pending.erase(pending.begin(), pending.begin() + bytes);
                }
            } else {
                runs.assign(m_ScanPicture.m_Buffer, m_ScanPicture.m_Buffer + got);
            }
        }

        // Status 2 is replaced by the scanner's detailed code, otherwise the end of the paper
        // could not be told from an error.
        if (result == kCheckCondition)
            result = ScanFwd_GetLastAsc(s.GetHandle());

        // Each code other than 0 ends the scan, including the normal end of the paper, which
        // becomes 0 only after the debug picture was saved.
        if (result != 0) {
            (void)s.StopScan();
            if (debugSave && debugPicture.m_Buffer != nullptr) {
                // Cut down to whole rows, because the picture may have filled up in the middle of
                // one.
                debugPicture.m_iReceived = static_cast<int32_t>(debugFilled / debugPicture.m_iWidth *
                                                                debugPicture.m_iWidth);
                debugPicture.CalcHeight();
                (void)debugPicture.WriteTiff((ProgramFolder() + "~S_Test_GrayPic.tif").c_str());
                if (debugPicture.m_iHeight != sumLines) {
                    Log_Msg("Warning");
                    Log_Msg_Int("grayPic.m_iHeight", debugPicture.m_iHeight);
                    Log_Msg_Int("iSumLines", static_cast<int>(sumLines));
                }
            }
            if (result == kEndOfMedium)
                result = 0;
            if (m_RulerPicture.m_Buffer != nullptr && m_RulerPicture.m_iHeight > 0) {
                if (debugSave)
                    (void)m_RulerPicture.WriteTiff((ProgramFolder() + "~S_Test_RulerPic.tif").c_str());
                AnalyseRuler();
            }
            (void)s.StopScan();
            RestoreLensAndXScaling();
            return result;
        }
        // A stop returns 0 and a cancel returns an error code, so Run goes on to the analysis only
        // after a stop.
        if (m_bStop) {
            (void)s.StopScan();
            plat::SleepMs(100);
            (void)s.LoadPaperAndWait();
            RestoreLensAndXScaling();
            return 0;
        }
        if (CCancel::IsCancelRequested()) {
            (void)s.StopScan();
            plat::SleepMs(100);
            (void)s.LoadPaperAndWait();
            m_bStop = true;
            CCancel::SetCancelled();
            RestoreLensAndXScaling();
            return static_cast<int>(ToQlnResult(kErrorCancelled));
        }
        // The read brought no whole line, so there is nothing to count or store yet.
        if (runs.empty())
            continue;
        // The width is the sum of the run lengths in the first line, up to its closing zero byte.
        // The runs FF FF 85 00 give 127 + 127 + 5 = 259 pixels.
        if (m_iScanWidth == 0) {
            int64_t width = 0;
            for (size_t i = 0; i < runs.size() && runs[i] != 0; ++i)
                width += runs[i] & 0x7F;
            m_iScanWidth = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
            m_ScanPicture.m_iWidth = m_iScanWidth;
        }
        // Each line ends with one zero byte, so counting zeros counts lines, even if a block ends
        // inside a line.
        const auto zeros = std::count(runs.begin(), runs.end(), uint8_t{0});
        // A negative count marks a failed write and must stay negative for Run to see it.
        if (m_iScanLines >= 0)
            m_iScanLines = static_cast<int32_t>(std::min<int64_t>(int64_t{m_iScanLines} + zeros, INT32_MAX));
        m_ScanPicture.m_iHeight = std::max(m_iScanLines, 0);
        AppendToFile(runs.data(), static_cast<int64_t>(runs.size()));
    }
}

// ---------------------------------------------------------------- the sides

void CScalingTest::InitSide()
{
    CScalingSide& side = *m_pCurrentSide;
    side.m_bLine1Found = side.m_bLine2Found = false;
    side.m_dStartDistance = m_Scanner.IsType7Or8() ? 1.0 : 2.0;
    SetLinePositions();
    side.m_iLine1A = side.m_iLine1B = side.m_iLine2A = side.m_iLine2B = 0;
    (void)GetCameraHorizontalLines();
    // For scanners before generation 6 the reference distance keeps the value it already had.
    if (m_Scanner.GetGeneration() >= 6)
        (void)GetSheetParameters(side.m_dReferenceDistance);
}

// Sets, in inches from the left edge, where the two checks across a line begin. B follows the scan
// width and works out as w - 5.12 on a 44 inch scanner and w - 4.12 on the others, so a 36 inch
// width gives 31.88.
void CScalingTest::SetLinePositions()
{
    CScalingSide& side = *m_pCurrentSide;
    const double w = m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    if (m_Scanner.GetScannerWidthInches() == 44) {
        side.m_dPositionA = 4.24;
        side.m_dPositionB = (w / 4.24 - 0.5) * 4.24 - 3.0;
    } else {
        side.m_dPositionA = 2.12;
        side.m_dPositionB = (w / 4.24 - 0.5) * 4.24 - 2.0;
    }
}

bool CScalingTest::GetCameraHorizontalLines()
{
    // Rounded to whole inches, so that a width slightly off the nominal one still matches the
    // table.
    const int width = static_cast<int>(std::lround(m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0));
    const int cameras = m_Scanner.GetCameraCount();
    const int generation = m_Scanner.GetGeneration();
    struct Known {
        int width;
        int cameras;
        bool generation6;
    };
    // The flag tells whether a row already holds for generation 6; from generation 7 on each row
    // holds. A width of 24 with 3 cameras is thus unknown in generation 6 and known in 7.
    static constexpr Known kKnown[] = {
        {24, 3, false}, {25, 1, true},  {25, 2, true},  {36, 1, true}, {36, 2, true}, {36, 3, true},
        {36, 5, false}, {40, 2, true},  {40, 3, true},  {42, 2, true}, {42, 3, true}, {42, 4, true},
        {42, 6, false}, {44, 4, false}, {44, 6, false}, {50, 4, true}, {54, 4, true},
    };
    if (generation >= 6)
        for (const Known& k : kKnown)
            if (k.width == width && k.cameras == cameras && (generation >= 7 || k.generation6))
                return true;
    const std::string name = m_Scanner.GetScannerName();
    // A scanner without a name gets no message, but the answer is still false.
    if (!name.empty()) {
        std::snprintf(m_szMessage, sizeof m_szMessage,
                      "Unknown scanner ( 4 )\n%s\nWidth = %d inch\n\nGetCameraHorizontalLines()", name.c_str(), width);
        Inform(m_szMessage);
    }
    return false;
}

bool CScalingTest::GetSheetParameters(double& referenceDistance)
{
    (void)GetCameraHorizontalLines();
    // In millimetres, as GetLengthDeviations uses it. It is set before the model is checked, so
    // the caller has a distance even when the answer is false.
    referenceDistance = 467.0;
    const int width = static_cast<int>(std::lround(m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0));
    const int cameras = m_Scanner.GetCameraCount();
    const bool known = (cameras >= 1 && cameras <= 4) || (width == 36 && cameras == 5) ||
                       ((width == 42 || width == 44) && cameras == 6);
    if (known)
        return true;
    const std::string name = m_Scanner.GetScannerName();
    if (!name.empty()) {
        std::snprintf(m_szMessage, sizeof m_szMessage,
                      "Unknown scanner ( 3 )\n%s\nWidth = %d inch\n\nGetSheetParameters()", name.c_str(), width);
        Inform(m_szMessage);
    }
    return false;
}

// ---------------------------------------------------------------- the analysis

bool CScalingTest::AnalyseScanFile(const char* folder)
{
    const std::string path = ScanFilePath(folder);
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        Log_Msg_Txt("CScalingTest::AnalyseScanFile: cannot open", path);
        m_iStatus = 1;
        return false;
    }
    bool readOk = true;
    uint8_t chunk[65536];
    while (true) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        // A short read means either the end of the file or an error, and ferror tells them apart.
        if (n < sizeof chunk) {
            readOk = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    if (!readOk) {
        m_iStatus = 1;
        return false;
    }
    return AnalyseScanBytes(std::move(bytes));
}

// The steps depend on their order, since each one continues at the row where the previous one
// stopped. Each failure leaves its own status: 1 or 2 for a missing line, 3 or 4 for a skewed one;
// unusable data also count as 1.
bool CScalingTest::AnalyseScanBytes(std::vector<uint8_t> bytes)
{
    if (!LoadScanBytes(std::move(bytes))) {
        m_iStatus = 1;
        return false;
    }
    CScalingSide& side = *m_pCurrentSide;
    SkipLines(side.m_dStartDistance);
    side.m_bLine1Found = side.m_bLine2Found = false;
    if (!FindHorizontalLines(1)) {
        m_iStatus = 1;
        return false;
    }
    if (!CheckSkew(1))
        return false;
    SkipLines(16.0);
    if (!FindHorizontalLines(2)) {
        m_iStatus = 2;
        return false;
    }
    return CheckSkew(2);
}

bool CScalingTest::LoadScanBytes(std::vector<uint8_t> bytes)
{
    // The camera pixel counts come from the scan and not from the file, so they are carried over
    // the Free below.
    int32_t counts[8];
    std::copy(std::begin(m_ScanPicture.m_BiC), std::end(m_ScanPicture.m_BiC), counts);
    scalingfile::Header header;
    m_Data.clear();
    m_ScanPicture.Free();
    if (!scalingfile::ReadHeader(bytes, header) || header.width <= 0 || header.resolution <= 0) {
        Log_Msg("CScalingTest::AnalyseScanFile: the scan file's header is refused");
        return false;
    }
    m_Data.assign(bytes.begin() + scalingfile::kHeaderSize, bytes.end());
    m_ScanPicture.m_PicData = PIC_BW;
    m_ScanPicture.m_iWidth = header.width;
    m_ScanPicture.m_iResolution = header.resolution;
    // The height is counted from the closing zero bytes and not taken from the header.
    m_ScanPicture.m_iHeight =
        static_cast<int32_t>(std::min<int64_t>(std::count(m_Data.begin(), m_Data.end(), uint8_t{0}), INT32_MAX));
    // Line counter and read position start together, so that rows found later count from the top
    // of the data.
    m_iLineCounter = 0;
    std::copy(counts, counts + 8, m_ScanPicture.m_BiC);
    m_iReadPosition = 0;
    m_iDroppedChanges = 0;
    return !m_Data.empty();
}

// Fills the run table with the positions where brightness changes, the line's length last, and
// returns the number of entries. The bytes E4 14 9E 00 mean 100 bright, 20 dark and 30 bright
// pixels and give 100, 120, 150. A return of 0 means that no complete line is left.
int CScalingTest::DecodeNextLine()
{
    const int64_t size = static_cast<int64_t>(m_Data.size());
    int64_t p = m_iReadPosition;
    if (p < 0 || p >= size)
        return 0;
    int32_t* table = m_RunTable.data();
    // The last entry is kept for the line's length.
    const int capacity = kRunTableEntries - 1;
    // A line is taken to begin bright. If it begins dark, the first entry is 0, so the dark runs
    // keep their place at entries 0-1, 2-3 and so on.
    bool bright = true;
    int64_t sum = 0;
    int entries = 1;
    // An empty line yields one entry of 0 and returns 1, which keeps it apart from the end of the
    // data.
    if (m_Data[static_cast<size_t>(p)] != 0) {
        while (true) {
            const uint8_t byte = m_Data[static_cast<size_t>(p)];
            const bool b = (byte & 0x80) != 0;
            if (b != bright) {
                if (entries - 1 < capacity) {
                    table[entries - 1] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
                    ++entries;
                } else {
                    // When the table is full, further changes are counted but not stored; the line
                    // is still read to its end, so the next call starts correctly.
                    ++m_iDroppedChanges;
                }
                bright = b;
            }
            sum += byte & 0x7F;
            ++p;
            // The data end inside a line. The read position has not been moved, so further calls
            // return 0 as well.
            if (p >= size)
                return 0;
            if (m_Data[static_cast<size_t>(p)] == 0)
                break;
        }
    }
    table[entries - 1] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    // Steps over the closing zero byte to the first byte of the next line.
    m_iReadPosition = p + 1;
    ++m_iLineCounter;
    return entries;
}

void CScalingTest::SkipLines(double inches)
{
    const int64_t lines = static_cast<int64_t>(m_ScanPicture.m_iResolution * inches);
    // Stops early at the end of the data; the search that follows then fails on its first line.
    for (int64_t i = 0; i < lines; ++i)
        if (DecodeNextLine() == 0)
            return;
}

// Searches up to four inches of rows for a dark run that spans a full inch at A and at B. The two
// may be met in different rows, because the sheet can lie askew, and for each the first matching
// row counts. Both must be found, or the line counts as missing.
bool CScalingTest::FindHorizontalLines(int line)
{
    CScalingSide& side = *m_pCurrentSide;
    const int r = m_ScanPicture.m_iResolution;
    const int64_t a = static_cast<int64_t>(r * side.m_dPositionA);
    const int64_t b = static_cast<int64_t>(r * side.m_dPositionB);
    bool seenA = false, seenB = false;
    int32_t& atA = line == 1 ? side.m_iLine1A : side.m_iLine2A;
    int32_t& atB = line == 1 ? side.m_iLine1B : side.m_iLine2B;
    for (int64_t n = 0; n < 4LL * r && m_iLineCounter <= m_ScanPicture.m_iHeight; ++n) {
        const int entries = DecodeNextLine();
        if (entries == 0)
            return false;
        // Dark runs k: entries 2k and 2k + 1. Dark runs whose gap is at most
        // one pixel count as one run (a single bright pixel of noise inside
        // a line must not split it).
        for (int k = 0; 2 * k + 1 < entries; ++k) {
            const int64_t s = m_RunTable[static_cast<size_t>(2 * k)];
            int64_t e = m_RunTable[static_cast<size_t>(2 * k + 1)];
            // Entry 2k + 2 is where the bright gap ends, so the difference is the gap's width.
            // Dark runs 100 to 150 and 151 to 300 become one run from 100 to 300.
            while (2 * k + 3 < entries && m_RunTable[static_cast<size_t>(2 * k + 2)] - e <= 1) {
                ++k;
                e = m_RunTable[static_cast<size_t>(2 * k + 1)];
            }
            const auto record = [&](bool& seen, int32_t& at, int64_t pos) {
                // The run must start before the position and end more than an inch behind it. At
                // 600 dpi and 4.24 inches it has to reach from before 2544 to past 3144, which
                // short marks and lettering do not.
                if (!seen && s < pos && e > pos + r) {
                    seen = true;
                    // DecodeNextLine has already counted this line, so one less is its row,
                    // counted from 0.
                    at = m_iLineCounter - 1;
                    Log_Msg_Int("Hor Line", line);
                    Log_Msg_Int("Pic Line", m_iLineCounter - 1);
                    Log_Msg_Int("pos1", static_cast<int>(s));
                    Log_Msg_Int("pos2", static_cast<int>(e));
                }
            };
            record(seenA, atA, a);
            record(seenB, atB, b);
        }
        if (seenA && seenB) {
            (line == 1 ? side.m_bLine1Found : side.m_bLine2Found) = true;
            return true;
        }
    }
    return false;
}

bool CScalingTest::CheckSkew(int line)
{
    CScalingSide& side = *m_pCurrentSide;
    const int atA = line == 1 ? side.m_iLine1A : side.m_iLine2A;
    const int atB = line == 1 ? side.m_iLine1B : side.m_iLine2B;
    const double base = (side.m_dPositionB - side.m_dPositionA) * m_ScanPicture.m_iResolution;
    // The angle follows from the row difference between A and B over their distance in pixels.
    // With positions 2.12 and 31.88 at 600 dpi the base is 17856 pixels, and 156 rows of
    // difference are about 0.5 degrees. Equal positions give 0 instead of a division by zero.
    const double skew = base != 0.0 ? std::atan((atA - atB) / base) * 180.0 / std::numbers::pi : 0.0;
    (line == 1 ? side.m_dSkew1 : side.m_dSkew2) = skew;
    if (skew > 1.0) {
        m_iStatus = line == 1 ? 3 : 4;
        return false;
    }
    return true;
}

void CScalingTest::GetLengthDeviations(double& deviationA, double& distanceA, double& deviationB, double& distanceB,
                                       double& difference, bool side1)
{
    const CScalingSide& side = Side(side1);
    // An attached scanner supplies the resolution, otherwise the loaded scan does. The lower limit
    // of 1 keeps the divisions below valid when neither is known.
    int r = m_Scanner.GetHandle() >= 0 ? m_Scanner.GetResolution() : 0;
    if (r <= 0)
        r = std::max(m_ScanPicture.m_iResolution, 1);
    // Rows become millimetres: 11031 rows at 600 dpi are 466.98 mm, which is 0.0045 percent less
    // than a reference of 467.
    distanceA = (side.m_iLine2A - side.m_iLine1A) * 25.4 / r;
    distanceB = (side.m_iLine2B - side.m_iLine1B) * 25.4 / r;
    const double ref = side.m_dReferenceDistance;
    deviationA = (distanceA - ref) * 100.0 / ref;
    deviationB = (distanceB - ref) * 100.0 / ref;
    // The percentage by which A is shorter than B: 466 against 467 mm gives about 0.21. It is 0
    // when B has no distance.
    difference = distanceB != 0.0 ? (1.0 - distanceA / distanceB) * 100.0 : 0.0;
}

void CScalingTest::GetLineDistancesInMeters(double& distanceA, double& distanceB, bool side1)
{
    const CScalingSide& side = Side(side1);
    int r = m_Scanner.GetHandle() >= 0 ? m_Scanner.GetResolution() : 0;
    if (r <= 0)
        r = std::max(m_ScanPicture.m_iResolution, 1);
    // The same row differences as in GetLengthDeviations, but in metres: 11031 rows at 600 dpi are
    // about 0.467.
    distanceA = (side.m_iLine2A - side.m_iLine1A) * 0.0254 / r;
    distanceB = (side.m_iLine2B - side.m_iLine1B) * 0.0254 / r;
}

bool CScalingTest::GetScanPicture(CPicture& picture) const
{
    picture.Free();
    // The picture keeps its byte count in 32 bits, so larger data are refused before memory is
    // taken.
    if (m_Data.empty() || m_ScanPicture.m_iWidth <= 0 || m_Data.size() > static_cast<size_t>(INT32_MAX))
        return false;
    try {
        picture.Alloc(static_cast<int64_t>(m_Data.size()));
    } catch (const char*) {
        // Alloc reports missing memory by throwing a text, which becomes a plain false for the
        // caller.
        return false;
    }
    // The rows come from m_Data, since LoadScanBytes sets only the measures of m_ScanPicture and
    // gives it no pixels.
    std::memcpy(picture.m_Buffer, m_Data.data(), m_Data.size());
    picture.m_iReceived = static_cast<int32_t>(m_Data.size());
    picture.m_PicData = PIC_BW;
    picture.m_iWidth = m_ScanPicture.m_iWidth;
    picture.m_iWidth3 = 3 * m_ScanPicture.m_iWidth;
    picture.m_iResolution = m_ScanPicture.m_iResolution;
    std::copy(std::begin(m_ScanPicture.m_BiC), std::end(m_ScanPicture.m_BiC), picture.m_BiC);
    // The runs are unpacked last, because width and type must be set before; the caller receives a
    // gray picture.
    return picture.ConvertBWToGray();
}
