/*
 * Scans a sheet in one window and cuts from each arriving block a narrow band around every
 * boundary between neighbouring cameras, collecting each band in a picture of its own. Run drives
 * it: SetupScan sizes the pictures, Scan starts the scanner, then each pass of the loop hands over
 * whole lines and reads the next block. m_ScanPicture is the shared block buffer, and
 * m_PartialLine carries a cut-off line from one read to the next. SetupScan must come before Scan,
 * because the window depends on the area count.
 */
#include "colourstitchlens/StitchAreaScan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kCheckCondition = 2;
constexpr int kMaxCameras = 8;
// The scan's window reaches a third of an inch further per boundary: the
// cameras' overlaps.
constexpr double kOverlapPerBoundary = 0.3333333333333333;
// A scanner that goes on answering without data is given this long, in
// pauses of 100 ms, before the scan ends with "No data in last scan.".
constexpr uint32_t kEmptyReadPauseMs = 100;
// Equals 300 empty reads in a row; the 300th ends the scan without another pause. The time spent
// inside the reads is not counted.
constexpr uint64_t kNoDataTimeoutMs = 30000;

int CancelCode() { return static_cast<int>(ToQlnResult(120)); }

}  // namespace

CStitchAreaScan::CStitchAreaScan() : m_pAreaPictures(new CPicture[kPictureCount]) {}

CStitchAreaScan::~CStitchAreaScan() = default;

// Does nothing here; Run calls it with whole lines only, before Analyse cuts the bands from the
// same block.
void CStitchAreaScan::ProcessBlock(bool*) {}

void CStitchAreaScan::Prepare(bool) {}

CPicture* CStitchAreaScan::GetPicture(int pair)
{
    return m_pAreaPictures && pair >= 0 && pair < kPictureCount ? &m_pAreaPictures[pair] : nullptr;
}

const CPicture* CStitchAreaScan::GetPicture(int pair) const
{
    return m_pAreaPictures && pair >= 0 && pair < kPictureCount ? &m_pAreaPictures[pair] : nullptr;
}

// GetPicture returns null from here until SetupScan allocates the array again.
void CStitchAreaScan::FreeAreaPictures()
{
    m_pAreaPictures.reset();
    m_bStop = false;
}

void CStitchAreaScan::SetupScan()
{
    if (!m_pAreaPictures)
        m_pAreaPictures.reset(new CPicture[kPictureCount]);
    // One area per boundary, so four cameras give three areas, held to the size of the array.
    m_iAreaCount = std::clamp(m_pScanner->GetCameraCount() - 1, 0, kPictureCount);
    const int type = m_iWindowType == 3 ? PIC_RGB : PIC_GRAY;
    for (int i = 0; i < m_iAreaCount; ++i) {
        CPicture& area = m_pAreaPictures[i];
        // The extra inch of height leaves room for more lines than the window asks for.
        if (!area.AllocForScan(static_cast<double>(m_iBandWidth) / m_iDpi, m_dWindowHeight + 1.0, m_iDpi, type)) {
            char line[96];
            std::snprintf(line, sizeof line, "CStitchAreaScan::SetupScan: no picture for stitch area %c%c",
                          'A' + i, 'A' + i + 1);
            Log_Msg(line);
            area.Free();
            // A failed area does not end the scan: AppendBand skips a picture without a buffer and
            // AreasFull counts it as full.
            continue;
        }
        // The width in inches may come back a pixel short through rounding.
        area.m_iWidth = m_iBandWidth;
        area.m_iWidth3 = 3 * m_iBandWidth;
        for (int c = 0; c < kMaxCameras; ++c)
            area.SetCameraPixels(c, 0);
        // The boundary lies in the middle of the band, so the two cameras beside it get half the
        // width each and the others stay at 0.
        area.SetCameraPixels(i, m_iBandWidth / 2);
        area.SetCameraPixels(i + 1, m_iBandWidth / 2);
        area.m_iReceived = 0;
        area.m_iHeight = 0;
    }
}

// Starts half an inch plus one band width before the first boundary. With 12 inches, 4 cameras, 3
// areas and a 1-inch band, c is 3, x is 3 - 1 - 0.5 = 1.5 and the width is 2 * 3 + 2 * 1.5 + 3 / 3
// = 10 inches.
CStitchAreaScan::Window CStitchAreaScan::ScanWindow(double scannerWidthInches, int cameras) const
{
    Window w;
    const double c = scannerWidthInches / cameras;
    const double b = static_cast<double>(m_iBandWidth) / m_iDpi;
    w.x = c - b - 0.5;
    w.width = (m_iAreaCount - 1) * c + 2 * (b + 0.5) + (cameras - 1) * kOverlapPerBoundary;
    if (m_bFullWidth) {
        w.x = 0;  // the whole width starts at the scanner's edge
        w.width = scannerWidthInches;
    }
    return w;
}

void CStitchAreaScan::Scan()
{
    CScanner& s = *m_pScanner;
    const int cameras = s.GetCameraCount();
    // The inquiry value is in 1/1200 inch.
    const double scannerWidth = s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    const Window w = ScanWindow(scannerWidth, cameras);
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_ScanPicture;
    // The vendor byte goes to the scanner as chosen here, also on hardware type 1.
    m_Scan.m_bFullSpeed = false;
    const int speed = m_iSpeedByte > 0 ? m_iSpeedByte : s.GetScannerFamily() == 9 ? 34 : 80;
    Log_Msg("Pre m_Scan::Scan");
    m_iResult = m_Scan.Scan(w.x, m_dWindowY, w.width, m_dWindowHeight, m_iDpi, m_iWindowType == 3 ? 3 : 2, true,
                            m_iRgbLevel, 0, speed, 0, 1.0, 0, 0, -1);
    Log_Msg("Post Scan::Scan");
}

void CStitchAreaScan::AppendBand(int area)
{
    CPicture& target = m_pAreaPictures[area];
    const CPicture& block = m_ScanPicture;
    if (target.m_PicData != block.m_PicData) {
        // The camera counts are kept in pixels across the change of type.
        target.m_PicData = block.m_PicData;
        target.SetCameraPixels(area, m_iBandWidth / 2);
        target.SetCameraPixels(area + 1, m_iBandWidth / 2);
    }
    if (!target.m_Buffer || !block.m_Buffer || m_iBandWidth <= 0 || block.m_iWidth <= 0)
        return;
    const int64_t bpp = block.GetBytesPerPixel();
    const int64_t bandBytes = bpp * m_iBandWidth;
    const int64_t lineBytes = bpp * block.m_iWidth;
    // Counts only bytes that were received and also fit the buffer, so the row copy below cannot
    // read past the block.
    const int64_t available = std::min<int64_t>(std::max(block.m_iReceived, 0), std::max(block.m_iLength, 0));
    const int64_t rows = std::min<int64_t>(std::max(block.m_iHeight, 0), available / lineBytes);
    // The band around the boundary, held inside the block's line.
    int64_t offset = static_cast<int64_t>(block.SumCameraPixels(area)) - m_iBandWidth / 2;
    // With a band of 200 pixels and a camera sum of 1000 the offset is 900; in a line of 1050
    // pixels it is pulled back to 850. A line narrower than the band gives 0, and the rest of each
    // row is filled with zeros.
    offset = std::clamp<int64_t>(offset, 0, std::max<int64_t>(0, block.m_iWidth - m_iBandWidth));
    const int64_t copyBytes = std::min<int64_t>(bandBytes, lineBytes - offset * bpp);
    int64_t received = std::max(target.m_iReceived, 0);
    for (int64_t j = 0; j < rows; ++j) {
        // AreasFull makes the same comparison, so the two must change together; otherwise Run
        // could go on reading for pictures that take no more rows.
        if (received + bandBytes >= target.m_iLength)
            break;  // full: the first rows stay
        uint8_t* out = target.m_Buffer + received;
        std::memcpy(out, block.m_Buffer + j * lineBytes + offset * bpp, static_cast<size_t>(copyBytes));
        if (copyBytes < bandBytes)
            std::memset(out + copyBytes, 0, static_cast<size_t>(bandBytes - copyBytes));
        received += bandBytes;
    }
    target.m_iReceived = static_cast<int32_t>(received);
}

// Cuts the block back to whole lines and saves the remainder. With lines of 1000 bytes and 2500
// received, 2000 stay and 500 go to m_PartialLine. Without this, the next block would start in
// mid-line and its rows would be shifted.
void CStitchAreaScan::HoldBackPartialLine()
{
    CPicture& pic = m_ScanPicture;
    const int64_t lineBytes = static_cast<int64_t>(std::max(pic.m_iWidth, 0)) * pic.GetBytesPerPixel();
    const int64_t received = std::clamp<int64_t>(pic.m_iReceived, 0, std::max(pic.m_iLength, 0));
    if (lineBytes <= 0 || !pic.m_Buffer)
        return;
    const int64_t whole = received / lineBytes * lineBytes;
    m_PartialLine.assign(pic.m_Buffer + whole, pic.m_Buffer + received);
    pic.m_iReceived = static_cast<int32_t>(whole);
}

int CStitchAreaScan::ReadBlockBehindPartialLine()
{
    CPicture& pic = m_ScanPicture;
    const int64_t carry = static_cast<int64_t>(m_PartialLine.size());
    if (carry == 0 || !pic.m_Buffer || carry >= pic.m_iLength) {
        const int result = m_Scan.ReadBlock();
        // Holds the new bytes alone, without the carried ones, so Run can still recognise an empty
        // read.
        m_iLastReadBytes = std::max(pic.m_iReceived, 0);
        return result;
    }
    // The read lands behind the start of the line the last block cut off:
    // the picture lends the read the rest of its buffer.
    std::memcpy(pic.m_Buffer, m_PartialLine.data(), static_cast<size_t>(carry));
    uint8_t* const buffer = pic.m_Buffer;
    const int32_t length = pic.m_iLength;
    pic.m_Buffer = buffer + carry;
    pic.m_iLength = static_cast<int32_t>(length - carry);
    const int result = m_Scan.ReadBlock();
    // Restored whatever the read returned, since rows are counted from the start of the buffer.
    pic.m_Buffer = buffer;
    pic.m_iLength = length;
    m_iLastReadBytes = std::max(pic.m_iReceived, 0);
    // After an empty read this is just the carried part, which HoldBackPartialLine saves again on
    // the next pass.
    pic.m_iReceived = static_cast<int32_t>(carry + m_iLastReadBytes);
    m_PartialLine.clear();
    return result;
}

bool CStitchAreaScan::AreasFull() const
{
    if (!m_pAreaPictures || m_iAreaCount <= 0)
        return false;
    const int64_t bpp = m_ScanPicture.GetBytesPerPixel();
    for (int i = 0; i < m_iAreaCount; ++i) {
        const CPicture& area = m_pAreaPictures[i];
        if (area.m_Buffer && std::max(area.m_iReceived, 0) + bpp * m_iBandWidth < area.m_iLength)
            return false;
    }
    return true;
}

void CStitchAreaScan::Analyse(bool*)
{
    if (!m_pAreaPictures)
        return;
    for (int i = 0; i < m_iAreaCount; ++i) {
        AppendBand(i);
        m_pAreaPictures[i].CalcHeight();
    }
}

// A picture that cannot be written is only logged; the result of Run stays as it was.
void CStitchAreaScan::SavePictures()
{
    if (!m_bSavePictures || !m_pAreaPictures)
        return;
    for (int i = 0; i < m_iAreaCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "StitchAreaScan_%c%c.tif", 'A' + i, 'A' + i + 1);
        const QlnResult r = m_pAreaPictures[i].WriteTiffInProgramFolder(name);
        if (r != 0) {
            char line[128];
            std::snprintf(line, sizeof line, "CStitchAreaScan::SavePictures: %s not written (%08X)", name,
                          static_cast<unsigned>(r));
            Log_Msg(line);
        }
    }
}

int CStitchAreaScan::Run(bool enableCalculations)
{
    if (!m_pScanner || m_iDpi <= 0 || m_iBandWidth <= 0 || m_pScanner->GetCameraCount() < 2 ||
        m_pScanner->GetCameraCount() > kMaxCameras) {
        Log_Msg("CStitchAreaScan::Run: no scanner of several cameras, no resolution or no band");
        return static_cast<int>(ToQlnResult(119));
    }
    CScanner& s = *m_pScanner;
    // A stop requested before this point is forgotten.
    m_bStop = false;
    Prepare(enableCalculations);
    if (enableCalculations)
        s.EnableAllCalculations(true);
    SetupScan();
    Scan();
    if (m_bStop) {
        // The scan may have started meanwhile: it is not left running.
        s.StopScan();
        // This way out neither reloads the paper nor saves pictures.
        return 0;
    }
    m_PartialLine.clear();
    if (m_iResult == 0) {
        bool stop = false;
        uint64_t emptyMs = 0;
        while (!stop) {
            HoldBackPartialLine();
            m_ScanPicture.CalcHeight();
            ProcessBlock(&stop);
            Analyse(&stop);
            // Tested after the block is processed, because the read that reports the end of the
            // medium can still bring lines.
            if (m_iResult == kEndOfMedium)
                break;
            m_iResult = ReadBlockBehindPartialLine();
            if (m_iResult != 0 && m_iResult != kEndOfMedium)
                break;
            if (m_bStop)
                break;
            if (AreasFull()) {
                // More lines than the window holds: the rest is of no use.
                Log_Msg("CStitchAreaScan::Run: area pictures full, scan ended");
                break;
            }
            if (m_iResult == 0 && m_iLastReadBytes <= 0) {
                emptyMs += kEmptyReadPauseMs;
                if (emptyMs >= kNoDataTimeoutMs) {
                    Log_Msg("CStitchAreaScan::Run: no data from the scanner");
                    m_iResult = static_cast<int>(ToQlnResult(993));
                    break;
                }
                plat::SleepMs(kEmptyReadPauseMs);
            } else {
                // Any read with data starts the count afresh, so only an unbroken run of empty
                // reads times out.
                emptyMs = 0;
            }
            if (CCancel::IsCancelRequested()) {
                m_bStop = true;
                CCancel::SetCancelled();
                Log_Msg("CCancel::IsCancelRequested()");
                m_iResult = CancelCode();
                break;
            }
        }
    }
    // Reached after errors, cancels and a failed start as well as after a complete scan.
    s.StopScan();
    if (m_bReloadPaper)
        s.LoadPaperAndWait();
    // Comes before the medium test, so a code fetched here that equals either medium value also
    // becomes 0.
    if (m_iResult == kCheckCondition)
        m_iResult = s.GetLastAsc();
    if (m_iResult == kEndOfMedium || m_iResult == kBeginningOfMedium)
        m_iResult = 0;
    SavePictures();
    return m_iResult;
}

// The outcome is in record->result, as the return value is always 0. The result is stored before
// busy is cleared, and both the record and its scan must live until then.
int RunStitchAreaScanThread(StitchAreaScanThreadRecord* record)
{
    record->result = record->scan->Run(true);
    record->busy = false;
    return 0;
}
