/*
 * Scans one strip over the full width and cuts a narrow picture per area out of it while the
 * blocks arrive. Run allocates the area pictures, starts the scan and then alternates between
 * copying the current block into the areas and reading the next one. The areas therefore grow
 * together, and the whole strip is never needed in memory at once. Their position across the line
 * depends on AreaStart, either at the camera seams or inside the cameras.
 */
#include "measure/MovementAreaScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "WholeLineBlocks.h"
#include "calport/CInquiryPages.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kCheckCondition = 2;
constexpr int kEndOfMedium = 0x3B09;
constexpr int kEndOfMediumToo = 0x3B0A;
constexpr int kErrorCancelled = 120;
// Inquiry page 193 byte 28: the scan width in 1/1200 inch.
constexpr uint8_t kWidthByte = 28;

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

CMovementAreaScan::CMovementAreaScan() : m_Blocks(std::make_unique<CWholeLineBlocks>()) {}

CMovementAreaScan::~CMovementAreaScan() { FreeAreaPictures(); }

void CMovementAreaScan::FreeAreaPictures()
{
    m_pAreaPictures.reset();
    m_bAborted = false;
}

// A configured count goes before the scanner's camera count; the clamp keeps it within the
// allocated pictures.
int CMovementAreaScan::AreaCount() const
{
    int count = m_iAreaCount;
    if (count <= 0 && m_pScanner)
        count = m_pScanner->GetCameraCount();
    return std::clamp(count, 0, kMaxAreas);
}

void CMovementAreaScan::AllocateAreaPictures()
{
    // Allocated at the full size, so the array can be kept when a later run uses another area
    // count.
    if (!m_pAreaPictures)
        m_pAreaPictures = std::make_unique<CPicture[]>(kMaxAreas);
    const int count = AreaCount();
    const int type = m_iScanType == 3 ? PIC_RGB : PIC_GRAY;
    for (int i = 0; i < count; ++i) {
        CPicture& area = m_pAreaPictures[i];
        // A width of 0 or a resolution of 0 gives no buffer: nothing is copied.
        if (m_iResolution <= 0 || m_iAreaWidth <= 0 ||
            !area.AllocForScan(static_cast<double>(m_iAreaWidth) / m_iResolution, m_dLength + 1.0, m_iResolution, type)) {
            area.Free();
            Log_Msg_Int("MovementAreaScan: no picture for area", i);
        }
        for (int c = 0; c < kMaxAreas; ++c)
            area.SetCameraPixels(c, 0);
        // Area i is described as a picture with camera i alone, so its line is exactly the area's
        // width.
        area.SetCameraPixels(i, m_iAreaWidth);
        // Received bytes and height start at 0, because the rows are appended block by block.
        area.m_iReceived = 0;
        area.m_iHeight = 0;
    }
}

int CMovementAreaScan::ScanStrip()
{
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_BlockPicture;
    m_Scan.m_bFullSpeed = false;
    m_Scan.m_WindowByte82Value = kScanOptionByte;
    m_Blocks->Reset();
    Log_Msg("Pre m_Scan::Scan");
    const double width = m_pScanner->InquiryPages().GetInt32(PageC1, kWidthByte, 0) / 1200.0;
    m_iResult = m_Scan.Scan(0.0, m_dTop, width, m_dLength, m_iResolution, m_iScanType, true, m_iWhiteLevel, 0,
                            m_iSpeed < 1 ? 100 : m_iSpeed, false, 1.0, false, false, -1);
    Log_Msg("Post Scan::Scan");
    return m_iResult;
}

// Gives the first column of an area. With cameras ending at 5000, 10000 and 15000 and a width of
// 400, the first area starts at 0, the last at 14600 and the middle one at (5000 + 10000 - 400) /
// 2 = 7300, centred in its camera. Centred on the seam, area 0 starts at 4800, with half of it on
// each side of column 5000.
int CMovementAreaScan::AreaStart(int area) const
{
    const CPicture& block = m_BlockPicture;
    const int a = m_iAreaWidth;
    const int count = AreaCount();
    // A camera's end column is the first column behind it.
    const int end = block.SumCameraPixels(area);
    if (m_bStitchCentred)
        return end - a / 2;
    if (area <= 0)
        return 0;
    if (area == count - 1)
        return end - a;
    return (block.SumCameraPixels(area - 1) + end - a) / 2;
}

void CMovementAreaScan::CopyAreas()
{
    if (!m_pAreaPictures)
        return;
    CPicture& block = m_BlockPicture;
    const int count = AreaCount();
    const int64_t a = m_iAreaWidth;
    const int64_t b = block.GetBytesPerPixel();
    const int64_t rowBytes = a * b;
    for (int i = 0; i < count; ++i) {
        CPicture& area = m_pAreaPictures[i];
        if (area.m_PicData != block.m_PicData) {
            area.m_PicData = block.m_PicData;
            // Taking over the block's picture data also replaces the area's camera widths, so they
            // have to be set again.
            for (int c = 0; c < kMaxAreas; ++c)
                area.SetCameraPixels(c, 0);
            area.SetCameraPixels(i, m_iAreaWidth);
        }
        if (!area.m_Buffer || rowBytes <= 0)
            continue;
        // Only the pixels of the block's own line: an area that reaches past
        // the line's end is clipped and the rest of its row left black; a
        // line without room in the area is dropped for it.
        CWholeLineBlocks::AppendRows(area, block, std::max<int64_t>(AreaStart(i), 0) * b, rowBytes, 0);
    }
}

void CMovementAreaScan::SavePictures() const
{
    if (!m_pAreaPictures)
        return;
    const std::string folder = qln::environment::GetProgramDataFolder().string() + "/";
    for (int i = 0; i < AreaCount(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "MovementAreaScan_%c.tif", 'A' + i);
        const std::string path = folder + name;
        // A write that fails is ignored.
        (void)m_pAreaPictures[i].WriteTiff(path.c_str());
    }
}

int CMovementAreaScan::Run(bool enableAll)
{
    m_bAborted = false;
    if (!m_pScanner) {
        m_iResult = Error(1261);
        return m_iResult;
    }
    if (enableAll)
        (void)m_pScanner->EnableAllCalculations(true);
    AllocateAreaPictures();
    int result = ScanStrip();
    if (result == 0) {
        m_Blocks->HoldBackPartialLine(m_BlockPicture);
        while (true) {
            // The first pass handles the block that Scan itself delivered, so copying has to come
            // before reading.
            m_BlockPicture.CalcHeight();
            CopyAreas();
            result = m_Blocks->ReadBlock(m_Scan, m_BlockPicture);
            // Asked after each block; a cancel replaces the read's own result, and the block just
            // read is not copied.
            if (CCancel::IsCancelRequested()) {
                m_bAborted = true;
                CCancel::SetCancelled();
                Log_Msg("CCancel::IsCancelRequested()");
                result = Error(kErrorCancelled);
            }
            if (result != 0 || m_bAborted)
                break;
        }
    }
    // Reached after a failed start, a cancel and a normal end alike.
    m_pScanner->StopScan();
    // A check condition merely says that there is an error to ask for. The real code must be
    // fetched before the next test, since the paper's end may be what it reports, and that is the
    // normal end of a strip.
    if (result == kCheckCondition)
        m_pScanner->GetRealError(result);
    if (result == kEndOfMedium || result == kEndOfMediumToo)
        result = 0;
    // The areas are saved after an error or a cancel too, with the rows received until then.
    if (m_bSavePictures)
        SavePictures();
    m_iResult = result;
    return result;
}
