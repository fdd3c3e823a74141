// One scan during which the scanner stops the paper and starts it again:
// either told to before the scan (a stop every given number of lines, SEND
// data type 0x8A qualifier 2), or left unread after the scan's first block
// until its paper position stops growing, the data then read to the end. The
// picture goes to a target the caller owns; the stops are switched off after
// every commanded scan, whatever it gave.
#pragma once

#include <cstdint>
#include <memory>

#include "pictures/Picture.h"
#include "scanner/Scan.h"

class CScanner;

// "User cancelled."
inline constexpr int kErrorUserCancelled = 120;
// "TaskStopStartInScan has failed."
inline constexpr int kErrorStopStartFailed = 1010;

class CStopStart_Scan {
public:
    // The sleeping way polls the paper position once a second and gives up
    // after this many polls (1010 with a log line).
    static constexpr int kStopWaitSeconds = 120;
    static constexpr int kStopStartDataType = 0x8A;
    static constexpr int kStopStartQualifier = 2;

    CStopStart_Scan();
    ~CStopStart_Scan();
    CStopStart_Scan(const CStopStart_Scan&) = delete;
    CStopStart_Scan& operator=(const CStopStart_Scan&) = delete;

    // One stop-start scan with the window and settings of the fields; the
    // paper is loaded again afterwards.
    int Scan();
    int Scan_StopStartByFirmwareCommand();
    int Scan_StopStartBySleeping();
    // SEND 0x8A/2: the interval in lines (32-bit big-endian, 0 switches the
    // stops off) and the flag byte.
    int SendStopStartCommand(int32_t interval, bool moreThanOne);
    // The reading loop of the sleeping way: each block that fits the room
    // left in the target is appended, one that does not is dropped.
    int ReadUntilEnd();

    CScanner* m_ptrScanner = nullptr;
    CPicture* m_ptrPicture = nullptr;
    std::unique_ptr<CScan> m_pScan;
    // 3 colour, 2 gray.
    int32_t m_iColorMode = 0;
    // 0 chooses the sleeping way.
    int32_t m_iNumberOfStops = 0;
    int32_t m_iResolution = 0;
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dWidth = 0.0;
    double m_dLength = 0.0;
    bool m_bStop = false;

    // The reading picture of the sleeping way (each block lands here first).
    CPicture m_ReadPicture;
};
