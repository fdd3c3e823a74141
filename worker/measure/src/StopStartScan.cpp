// The stop-start scans (StopStartScan.h).
#include "measure/StopStartScan.h"

#include <cstring>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

// The sense results of the end of the medium (0x3B09, 0x3B0A).
constexpr int kEndOfMedium = 0x3B09;
constexpr int kBeginningOfMedium = 0x3B0A;
constexpr int kStatusLength = 21;
constexpr int kPollMs = 1000;

bool EndOfScan(int result) { return result == kEndOfMedium || result == kBeginningOfMedium; }

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The fixed values after the streaming flag, the same in both ways.
int RunScan(CScan& scan, const CStopStart_Scan& s, bool streaming)
{
    return scan.Scan(s.m_dX, s.m_dY, s.m_dWidth, s.m_dLength, s.m_iResolution, s.m_iColorMode, streaming, 255, 0, 50,
                     false, 1.0, false, false, -1);
}

}  // namespace

CStopStart_Scan::CStopStart_Scan() : m_pScan(std::make_unique<CScan>()) {}

CStopStart_Scan::~CStopStart_Scan() = default;

int CStopStart_Scan::Scan()
{
    m_bStop = false;
    CScanner& scanner = *m_ptrScanner;
    int result = scanner.EnableAllCalculations(true);
    scanner.GetRealError(result);
    if (result != 0)
        return result;
    result = m_iNumberOfStops > 0 ? Scan_StopStartByFirmwareCommand() : Scan_StopStartBySleeping();
    if (result != 0)
        return result;
    result = scanner.LoadPaperAndWait();
    scanner.GetRealError(result);
    return result;
}

int CStopStart_Scan::SendStopStartCommand(int32_t interval, bool moreThanOne)
{
    uint8_t command[5] = {static_cast<uint8_t>(static_cast<uint32_t>(interval) >> 24),
                          static_cast<uint8_t>(static_cast<uint32_t>(interval) >> 16),
                          static_cast<uint8_t>(static_cast<uint32_t>(interval) >> 8),
                          static_cast<uint8_t>(static_cast<uint32_t>(interval)), static_cast<uint8_t>(moreThanOne ? 1 : 0)};
    int result = ScanFwd_Send(m_ptrScanner->GetHandle(), command, static_cast<int>(sizeof command), kStopStartDataType,
                              kStopStartQualifier);
    m_ptrScanner->GetRealError(result);
    return result;
}

int CStopStart_Scan::Scan_StopStartByFirmwareCommand()
{
    Log_Msg("CStopStart_Scan::Scan_StopStartByFirmwareCommand");
    CScan& scan = *m_pScan;
    scan.m_ptrScanner = m_ptrScanner;
    scan.m_ptrPic = m_ptrPicture;
    m_ptrPicture->Free();
    const int n = m_iNumberOfStops;
    const auto interval = static_cast<int32_t>(m_iResolution * m_dLength / (n + 1) + 0.5);
    int result = SendStopStartCommand(interval, n > 1);
    if (result != 0) {
        // A command taken in part must not leave the stops on.
        SendStopStartCommand(0, false);
        return result;
    }
    Log_Msg("Pre m_Scan::Scan");
    int scanned = RunScan(scan, *this, false);
    m_ptrScanner->GetRealError(scanned);
    if (EndOfScan(scanned))
        scanned = 0;
    Log_Msg("Post Scan::Scan");
    const int off = SendStopStartCommand(0, false);
    if (scanned != 0)
        return scanned;
    if (off != 0)
        return off;
    m_ptrPicture->CalcHeight();
    return 0;
}

int CStopStart_Scan::Scan_StopStartBySleeping()
{
    Log_Msg("CStopStart_Scan::Scan_StopStartBySleeping");
    CScanner& scanner = *m_ptrScanner;
    CScan& scan = *m_pScan;
    m_ReadPicture.Free();
    scan.m_ptrScanner = m_ptrScanner;
    scan.m_ptrPic = &m_ReadPicture;
    CPicture& target = *m_ptrPicture;
    target.Free();
    const int type = m_iColorMode == 3 ? PIC_RGB : PIC_GRAY;
    // A target too large for the memory shortens the scan instead of failing it.
    for (;;) {
        try {
            if (target.AllocForScan(m_dWidth, m_dLength + 1.0, m_iResolution, type))
                break;
        } catch (const char*) {
        }
        m_dLength /= 1.2;
        if (!(m_dLength > 1e-3)) {
            Log_Msg("ERROR: No memory for the stop/start picture.");
            return Code(kErrorStopStartFailed);
        }
    }
    target.m_iReceived = 0;
    Log_Msg("Pre m_Scan::Scan");
    int result = RunScan(scan, *this, true);
    scanner.GetRealError(result);
    if (result != 0) {
        int stop = scanner.StopScan();
        scanner.GetRealError(stop);
        return result;
    }
    Log_Msg("Post Scan::Scan");
    // Wait until the scanner has stopped by itself: its position (status
    // bytes 2-5) no longer grows. Cancel is polled with every poll, and the
    // waiting ends after kStopWaitSeconds polls.
    uint32_t previous = 1;
    bool stopped = false;
    for (int poll = 0; poll < kStopWaitSeconds && result == 0; ++poll) {
        plat::SleepMs(kPollMs);
        if (CCancel::IsCancelRequested()) {
            m_bStop = true;
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested()");
            result = Code(kErrorUserCancelled);
            break;
        }
        uint8_t status[kStatusLength] = {};
        int received = 0;
        result = scanner.ReadStatus(status, received, kStatusLength);
        scanner.GetRealError(result);
        if (result != 0)
            break;
        const uint32_t position = received >= 6 ? (uint32_t{status[2]} << 24 | uint32_t{status[3]} << 16 |
                                                   uint32_t{status[4]} << 8 | uint32_t{status[5]})
                                                : 0;
        if (position <= previous) {
            stopped = true;
            break;
        }
        previous = position;
    }
    if (result == 0 && !stopped) {
        std::ostringstream text;
        text << "ERROR: The scanner did not stop within " << kStopWaitSeconds << " seconds.";
        Log_Msg(text.str());
        result = Code(kErrorStopStartFailed);
    }
    if (result == 0) {
        result = ReadUntilEnd();
        if (EndOfScan(result))
            result = 0;
    }
    int stop = scanner.StopScan();
    scanner.GetRealError(stop);
    if (result != 0)
        return result;
    if (stop != 0)
        return stop;
    const int cameras = std::min(scanner.GetCameraCount(), 8);
    for (int c = 0; c < cameras; ++c)
        target.m_BiC[c] = m_ReadPicture.m_BiC[c];
    target.m_bNoCameraPixelInfo = m_ReadPicture.m_bNoCameraPixelInfo;
    target.m_PicData = m_ReadPicture.m_PicData;
    // The lines are as wide as the scanner made them (its camera counts), not
    // as the window's inches give them.
    if (m_ReadPicture.m_iWidth > 0) {
        target.m_iWidth = m_ReadPicture.m_iWidth;
        target.m_iWidth3 = m_ReadPicture.m_iWidth3;
    }
    target.CalcHeight();
    return 0;
}

int CStopStart_Scan::ReadUntilEnd()
{
    CPicture& target = *m_ptrPicture;
    CScanner& scanner = *m_ptrScanner;
    // The block that the reading picture holds now lies in its own buffer.
    bool inTarget = false;
    uint8_t* const own = m_ReadPicture.m_Buffer;
    for (;;) {
        const int64_t block = std::max(m_ReadPicture.m_iReceived, 0);
        const int64_t room = static_cast<int64_t>(target.m_iLength) - std::max(target.m_iReceived, 0);
        if (block > 0 && block < room && m_ReadPicture.m_Buffer != nullptr && target.m_Buffer != nullptr) {
            // A block read straight into the target's free room is there already.
            if (!inTarget)
                std::memcpy(target.m_Buffer + target.m_iReceived, m_ReadPicture.m_Buffer, static_cast<std::size_t>(block));
            target.m_iReceived += static_cast<int32_t>(block);
        }
        // While the target has room for more than a whole block, the next
        // block is read straight into it: one copy of the data fewer. The
        // reading picture gets its own buffer back after the read.
        const int64_t free = static_cast<int64_t>(target.m_iLength) - std::max(target.m_iReceived, 0);
        inTarget = own != nullptr && target.m_Buffer != nullptr && m_ReadPicture.m_iLength > 0 &&
                   free > m_ReadPicture.m_iLength;
        if (inTarget)
            m_ReadPicture.m_Buffer = target.m_Buffer + target.m_iReceived;
        int result = m_pScan->ReadBlock();
        m_ReadPicture.m_Buffer = own;
        scanner.GetRealError(result);
        if (result != 0)
            return result;
        if (CCancel::IsCancelRequested()) {
            m_bStop = true;
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested()");
            return Code(kErrorUserCancelled);
        }
    }
}
