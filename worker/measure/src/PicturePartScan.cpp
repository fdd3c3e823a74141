/*
 * Scans a sheet block by block and lets a derived class work on each block while the scan is still
 * running. Run goes from Prepare (SetUp, then StartScan) through ScanParts to Finish (Assemble,
 * then SavePictures), and m_iResult carries the first two stages' outcome. The scaling test's
 * class appends two one-inch strips from each block, looks for the first horizontal line at both
 * edges, and from these two rows decides which blocks to keep. Assemble joins the kept blocks into
 * the ruler picture, and SavePictures writes the pictures as TIFF files.
 */
#include "measure/PicturePartScan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "WholeLineBlocks.h"
#include "calport/CInquiryPages.h"
#include "environment/FileHelpers.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kCheckCondition = 2;
constexpr int kEndOfMedium = 15113;
constexpr int kEndOfMediumToo = 15114;
constexpr int kErrorCancelled = 120;
constexpr uint8_t kWidthByte = 28;
// The left strip must have more rows than this before its own top supplies the gray threshold in
// ProcessPart.
constexpr int kStripThresholdLines = 10;

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

std::string FolderOf(const std::string& prefix)
{
    // The slash stays in the result: "/data/run1" gives "/data/", and a prefix without a slash
    // gives an empty folder.
    const size_t slash = prefix.find_last_of('/');
    return slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- the base

CPicturePartScan::CPicturePartScan() : m_Blocks(std::make_unique<CWholeLineBlocks>()) {}

CPicturePartScan::~CPicturePartScan() = default;

// Only StartScan's result goes back to Run; what SetUp returns is not passed on.
int CPicturePartScan::Prepare(double first, double second)
{
    SetUp(first, second);
    return StartScan();
}

int CPicturePartScan::SetUp(double, double) { return 0; }
int CPicturePartScan::StartScan() { return 0; }
int CPicturePartScan::Assemble() { return 0; }
int CPicturePartScan::SavePictures() { return 0; }
void CPicturePartScan::Reset() { m_bStop = false; }

// Assemble has to come first, because SavePictures writes the picture it builds.
int CPicturePartScan::Finish()
{
    Assemble();
    return SavePictures();
}

void CPicturePartScan::SetSaveOptions(bool save, const char* folder)
{
    m_bSavePictures = save;
    // A null folder keeps the one set earlier, so saving can be switched without naming the folder
    // again.
    if (folder)
        m_szFolder = folder;
}

// Finish also runs after a failed or cancelled scan, so the blocks kept until then are still
// joined. Its return value is dropped: a picture that could not be saved does not change the
// scan's result.
int CPicturePartScan::Run(double first, double second)
{
    m_iResult = 0;
    m_iResult = Prepare(first, second);
    ScanParts();
    Finish();
    return m_iResult;
}

int CPicturePartScan::ScanParts()
{
    m_bStop = false;
    if (!m_pScanner) {
        // An error from Prepare is kept, since it tells more than the missing scanner does.
        if (m_iResult == 0)
            m_iResult = Error(1261);
        return m_iResult;
    }
    CScanner& scanner = *m_pScanner;
    if (m_bEnableAllCalculations)
        (void)scanner.EnableAllCalculations(true);
    // After a failed start the loop is skipped, but the stop and the paper handling below still
    // run.
    if (m_iResult == 0) {
        // The first block came with the scan's start and may end inside a line.
        m_Blocks->HoldBackPartialLine(m_ScanPicture);
        while (true) {
            m_ScanPicture.CalcHeight();
            ProcessPart();
            m_iResult = m_Blocks->ReadBlock(m_Scan, m_ScanPicture);
            // Cancelling is looked at once per block, after the read. This way out reloads the
            // paper whatever m_bReloadPaper says, and it returns before the code below could
            // replace the cancel result.
            if (CCancel::IsCancelRequested()) {
                CCancel::SetCancelled();
                Log_Msg("CCancel::IsCancelRequested()");
                m_iResult = Error(kErrorCancelled);
                scanner.StopScan();
                scanner.LoadPaperAndWait();
                return m_iResult;
            }
            // The data of the read that ends the loop are not processed.
            if (m_bStop || m_iResult != 0)
                break;
        }
    }
    scanner.StopScan();
    if (m_bReloadPaper)
        scanner.LoadPaperAndWait();
    // Status 2 only says that the scanner has something to report. The real error is asked for
    // before the end-of-medium test, so that the test sees the fetched code.
    if (m_iResult == kCheckCondition)
        scanner.GetRealError(m_iResult);
    // Reaching the end of the paper is a normal end of the scan, so both codes count as success.
    if (m_iResult == kEndOfMedium || m_iResult == kEndOfMediumToo)
        m_iResult = 0;
    return m_iResult;
}

// ---------------------------------------------------------------- the scaling test's scan

C2010ScalingTest_PicturePartScan::C2010ScalingTest_PicturePartScan() = default;

C2010ScalingTest_PicturePartScan::~C2010ScalingTest_PicturePartScan()
{
    m_Y1Picture.Free();
    m_Y2Picture.Free();
    m_RulerPicture.Free();
    m_KeptBlocks.clear();
    m_iKeptCount = 0;
    m_bStop = false;
}

void C2010ScalingTest_PicturePartScan::Reset()
{
    // The kept blocks are left alone here: SetUp sets their count to 0 and ProcessPart then
    // overwrites their buffers.
    m_Y1Picture.Free();
    m_Y2Picture.Free();
    m_RulerPicture.Free();
    m_bStop = false;
}

void C2010ScalingTest_PicturePartScan::SetMargins(double left, double right)
{
    m_dLeftMargin = left;
    m_dRightMargin = right;
}

QlnResult C2010ScalingTest_PicturePartScan::ReadRulerPicture(const char* file)
{
    return m_RulerPicture.ReadTiff(file);
}

QlnResult C2010ScalingTest_PicturePartScan::ReadStripPicture(int side, const char* file)
{
    if (side != 0 && side != 1)
        return static_cast<QlnResult>(Error(1261));
    return (side == 0 ? m_Y1Picture : m_Y2Picture).ReadTiff(file);
}

// The width is in 1/1200 inch, so callers divide by 1200 for inches. Without a scanner it is 0.
int32_t C2010ScalingTest_PicturePartScan::ScanWidth1200() const
{
    return m_pScanner ? m_pScanner->InquiryPages().GetInt32(PageC1, kWidthByte, 0) : 0;
}

int C2010ScalingTest_PicturePartScan::SetUp(double, double)
{
    // Row 0 is a valid place for a line, so -1 stands for "not found yet" and "not set yet".
    m_iFirstLineLeft = m_iFirstLineRight = -1;
    m_iCaptureStart = m_iCaptureEnd = -1;
    m_iKeptCount = 0;
    m_bCapturing = false;
    m_iLinesSeen = 0;
    const double w = ScanWidth1200();
    m_iY1Column = static_cast<int>(m_iResolution * m_dLeftMargin);
    // The right margin is measured from the right edge: a width of 52800 is 44 inches, and with a
    // margin of 2 inches at 600 dpi the column is 42 * 600 = 25200.
    m_iY2Column = static_cast<int>((w / 1200.0 - m_dRightMargin) * m_iResolution);
    const int type = m_iScanType == 3 ? PIC_RGB : PIC_GRAY;
    for (CPicture* strip : {&m_Y1Picture, &m_Y2Picture}) {
        // Each strip is one inch wide and one inch longer than the scan. A strip without memory is
        // freed, and CutStrip then skips it because it has no buffer.
        if (m_iResolution <= 0 || !strip->AllocForScan(1.0, m_dLength + 1.0, m_iResolution, type))
            strip->Free();
        for (int c = 0; c < 8; ++c)
            strip->SetCameraPixels(c, 0);
        strip->SetCameraPixels(0, m_iResolution / 2);
        strip->SetCameraPixels(1, m_iResolution / 2);
        strip->m_iReceived = 0;
        strip->m_iHeight = 0;
    }
    return 0;
}

int C2010ScalingTest_PicturePartScan::StartScan()
{
    if (!m_pScanner)
        return Error(1261);
    CScanner& scanner = *m_pScanner;
    (void)scanner.EnableAllCalculations(m_bEnableAllCalculations != 0);
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_ScanPicture;
    if (m_iSpeedByte > 0)
        m_Scan.m_bFullSpeed = false;
    // The block reader starts afresh before Scan, since Scan already brings the first block.
    m_Blocks->Reset();
    Log_Msg("Pre m_Scan::Scan");
    const int result = m_Scan.Scan(0.0, m_dTop, ScanWidth1200() / 1200.0, m_dLength, m_iResolution, m_iScanType, true,
                                   m_iEighthScanValue, m_iNinthScanValue, m_iSpeedByte, false, 1.0, false, false, -1);
    Log_Msg("Post Scan::Scan");
    return result;
}

void C2010ScalingTest_PicturePartScan::CutStrip(CPicture& strip, int column)
{
    const CPicture& block = m_ScanPicture;
    // The strip takes the block's pixel type, so that the bytes per pixel used below fit both
    // pictures.
    strip.m_PicData = block.m_PicData;
    const int64_t b = block.GetBytesPerPixel();
    const int64_t R = std::max(m_iResolution, 0);
    const int64_t inch = R * b;
    if (!strip.m_Buffer || inch <= 0)
        return;
    // The inch around the column, held inside the block's line: a strip that
    // would start before the line's start or reach past its end is moved
    // into it, and a line narrower than an inch is copied as it is, the rest
    // of the row white.
    const int64_t width = std::max(block.m_iWidth, 0);
    // The column is the strip's middle. With 26400 pixels at 600 dpi, column 100 would start at
    // -200 and is moved to 0, and column 26300 would start at 26000 and is moved to 25800.
    const int64_t first = std::clamp<int64_t>(static_cast<int64_t>(column) - R / 2, 0, std::max<int64_t>(width - R, 0));
    const int64_t start = first * b;
    CWholeLineBlocks::AppendRows(strip, block, start, inch, 255);
}

int C2010ScalingTest_PicturePartScan::FindFirstLine(int column, int threshold) const
{
    const CPicture& block = m_ScanPicture;
    // The search covers one inch to the right of the column, and that inch must lie wholly inside
    // the block's line.
    if (block.m_iHeight <= 0 || column < 0 || m_iResolution <= 0 || column + m_iResolution > block.m_iWidth)
        return -1;
    int row = -1;
    if (!block.FindHorizontalLineAtPixelColumn(column, 0, m_iResolution, threshold, true, row))
        return -1;
    return row;
}

void C2010ScalingTest_PicturePartScan::ProcessPart()
{
    CPicture& block = m_ScanPicture;
    block.CalcHeight();
    const int G = std::max(block.m_iHeight, 0);
    // The block's first row in the strips' line count.
    const int F = m_iLinesSeen;
    m_iLinesSeen += G;
    CutStrip(m_Y1Picture, m_iY1Column);
    CutStrip(m_Y2Picture, m_iY2Column);

    // The threshold is half the mean gray of a small area at the picture's start. Rows are only
    // added at the strip's end, so once the strip is used, later blocks get the same threshold.
    const int threshold = m_Y1Picture.m_iHeight > kStripThresholdLines ? m_Y1Picture.GetAverageGray(0, 0, 10, 9) / 2
                                                                       : block.GetAverageGray(0, 0, 10, G - 1) / 2;
    const int R = m_iResolution;
    const int inchLines = m_Y1Picture.m_iResolution > 0 ? m_Y1Picture.m_iResolution : R;
    if (m_iFirstLineLeft < 0) {
        const int r = FindFirstLine(0, threshold);
        if (r >= 0) {
            // F + r turns the row in this block into a row of the whole scan: with 1200 lines seen
            // before and a hit in row 35, the line is at 1235.
            m_iFirstLineLeft = F + r;
            Log_Msg_Int("First-Line-left", m_iFirstLineLeft);
            Log_Msg_Int("First-Line-Intensity", block.GetAverageGray(0, r, 100, 1) / 2);
            // Whichever edge shows its line first sets the capture's start, and the other sets its
            // end. If both appear in one block, the left edge counts as the first, because it is
            // searched first.
            if (m_iFirstLineRight < 0)
                m_iCaptureStart = m_iFirstLineLeft + kCaptureStartInch * inchLines;
            else
                m_iCaptureEnd = m_iFirstLineLeft + kCaptureEndInch * inchLines;
        }
    }
    if (m_iFirstLineRight < 0) {
        const int r = FindFirstLine(block.m_iWidth - R, threshold);
        if (r >= 0) {
            m_iFirstLineRight = F + r;
            Log_Msg_Int("First-Line-right", m_iFirstLineRight);
            Log_Msg_Int("First-Line-Intensity", block.GetAverageGray(0, r, 100, 1) / 2);
            if (m_iFirstLineLeft < 0)
                m_iCaptureStart = m_iFirstLineRight + kCaptureStartInch * inchLines;
            else
                m_iCaptureEnd = m_iFirstLineRight + kCaptureEndInch * inchLines;
        }
    }
    // Nothing is kept until the lines at both edges have been found.
    if (m_iCaptureStart < 0 || m_iCaptureEnd < 0)
        return;
    // Whole blocks are kept, so the ruler picture can begin up to one block before the start row.
    if (F <= m_iCaptureStart && m_iCaptureStart <= F + G)
        m_bCapturing = true;
    if (m_bCapturing && m_iKeptCount < kMaxKeptBlocks) {
        // The list only grows; entries from an earlier scan are filled again.
        if (m_KeptBlocks.size() <= static_cast<size_t>(m_iKeptCount))
            m_KeptBlocks.resize(static_cast<size_t>(m_iKeptCount) + 1);
        KeptBlock& kept = m_KeptBlocks[static_cast<size_t>(m_iKeptCount)];
        const int32_t bytes = std::clamp(block.m_iReceived, 0, std::max(block.m_iLength, 0));
        kept.data.assign(block.m_Buffer, block.m_Buffer + bytes);
        kept.bytes = bytes;
        kept.lines = G;
        ++m_iKeptCount;
    }
    // Tested after the block was kept, so the block that holds the end row still belongs to the
    // picture.
    if (F + G >= m_iCaptureEnd)
        m_bCapturing = false;
}

int C2010ScalingTest_PicturePartScan::Assemble()
{
    int64_t lines = 0;
    for (int i = 0; i < m_iKeptCount; ++i)
        lines += m_KeptBlocks[static_cast<size_t>(i)].lines;
    const CPicture& scan = m_ScanPicture;
    const int type = scan.m_PicData == PIC_RGB ? PIC_RGB : PIC_GRAY;
    m_RulerPicture.Free();
    if (lines <= 0 || lines > INT32_MAX || !m_RulerPicture.AllocBlank(scan.m_iWidth, static_cast<int>(lines),
                                                                       scan.m_iResolution, type)) {
        // No kept lines, or no memory for them, leaves an empty ruler picture and is not reported
        // as an error.
        m_RulerPicture.m_iReceived = 0;
        m_RulerPicture.m_iHeight = 0;
        return 0;
    }
    std::copy(std::begin(scan.m_BiC), std::end(scan.m_BiC), m_RulerPicture.m_BiC);
    m_RulerPicture.m_bNoCameraPixelInfo = scan.m_bNoCameraPixelInfo;
    int64_t at = 0;
    for (int i = 0; i < m_iKeptCount; ++i) {
        const KeptBlock& kept = m_KeptBlocks[static_cast<size_t>(i)];
        // The copy stops at the end of the picture's buffer, even if the blocks hold more bytes
        // than their line counts promise.
        const int64_t n = std::min<int64_t>(kept.bytes, m_RulerPicture.m_iLength - at);
        if (n <= 0)
            break;
        std::memcpy(m_RulerPicture.m_Buffer + at, kept.data.data(), static_cast<size_t>(n));
        at += n;
    }
    m_RulerPicture.m_iReceived = static_cast<int32_t>(at);
    m_RulerPicture.CalcHeight();
    return 0;
}

int C2010ScalingTest_PicturePartScan::SavePictures()
{
    if (!m_bSavePictures)
        return 0;
    std::string prefix = m_szFolder;
    // The folder setting works as a file name prefix: "/data/run1" gives
    // "/data/run1_ScalingTest_Y1.tif". A prefix shorter than two characters is replaced by the
    // program path.
    if (prefix.size() < 2 && !GetProgramPath(prefix))
        return 0;
    qln::environment::MakeDirectoryPath(FolderOf(prefix));
    (void)m_Y1Picture.WriteTiff((prefix + "_ScalingTest_Y1.tif").c_str());
    (void)m_Y2Picture.WriteTiff((prefix + "_ScalingTest_Y2.tif").c_str());
    const std::string ruler = prefix + "_ScalingTest_Ruler_" + (m_bCorrected ? "Corrected" : "Uncorrected") + ".tif";
    (void)m_RulerPicture.WriteTiff(ruler.c_str());
    return 0;
}
