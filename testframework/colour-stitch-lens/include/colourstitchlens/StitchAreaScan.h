// One continuous scan across every camera boundary of a scanner that keeps,
// for each stitch area (AB, BC, ...), a narrow picture of the columns around
// that boundary over the whole scanned length.
//
// The run is a fixed sequence of virtual steps that derived classes may
// replace: Prepare, SetupScan, Scan, then per received block ProcessBlock and
// Analyse, and SavePictures at the end. The slot order of the virtual
// operations is fixed (plug-ins call through the table): destructor,
// ProcessBlock, Prepare, SetupScan, Scan, Analyse, SavePictures.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/Scan.h"

class CScanner;

class CStitchAreaScan {
public:
    static constexpr int kPictureCount = 7;
    static constexpr int kEndOfMedium = 0x3B09;
    static constexpr int kBeginningOfMedium = 0x3B0A;

    CStitchAreaScan();
    CStitchAreaScan(const CStitchAreaScan&) = delete;
    CStitchAreaScan& operator=(const CStitchAreaScan&) = delete;

    virtual ~CStitchAreaScan();
    // Called for every received block before Analyse; may set *stop.
    virtual void ProcessBlock(bool* stop);
    // Called first in Run.
    virtual void Prepare(bool enableCalculations);
    // Sizes the area pictures for the window and the band.
    virtual void SetupScan();
    // Starts the continuous scan and stores its result in m_iResult.
    virtual void Scan();
    // Appends the current block's band around each boundary to the area pictures.
    virtual void Analyse(bool* stop);
    // Writes the area pictures into the program folder when m_bSavePictures is set.
    virtual void SavePictures();

    // 0 on success; a stop during the scan start also ends with 0. The block
    // loop also ends, with 0, once every area picture is full, and with the
    // code of "No data in last scan." after 30 s of reads without data.
    int Run(bool enableCalculations);
    // May come from any thread; polled once per block.
    void Stop() { m_bStop = true; }
    // Releases the seven area pictures; the next SetupScan allocates them again.
    void FreeAreaPictures();

    // The area picture of a camera pair (0 is A/B); null outside 0..6 or
    // after FreeAreaPictures.
    CPicture* GetPicture(int pair);
    const CPicture* GetPicture(int pair) const;

    // Window of the scan in inches for the scanner's width and camera count
    // (exposed so the arithmetic can be checked without a scan).
    struct Window {
        double x = 0;
        double width = 0;
    };
    Window ScanWindow(double scannerWidthInches, int cameras) const;

    int m_iBandWidth = 0;
    double m_dWindowY = 0.0;
    double m_dWindowHeight = 0.0;
    int m_iRgbLevel = 214;
    int m_iDpi = 0;
    int m_iWindowType = 2;
    bool m_bFullWidth = false;
    CScanner* m_pScanner = nullptr;  // not owned
    std::unique_ptr<CPicture[]> m_pAreaPictures;
    CScan m_Scan;
    CPicture m_ScanPicture;
    bool m_bSavePictures = false;
    int m_iSpeedByte = -1;
    int m_iResult = 0;
    int m_iAreaCount = 0;
    std::atomic<bool> m_bStop{false};
    bool m_bReloadPaper = true;

protected:
    // Copies the band of every row of the current block into one area
    // picture; rows that no longer fit are dropped.
    void AppendBand(int area);
    // True when no area picture has room for another band row.
    bool AreasFull() const;
    // A block may end inside a line: its bytes are kept back and lead the
    // next block, so every block holds whole lines from a line's start.
    void HoldBackPartialLine();
    int ReadBlockBehindPartialLine();

private:
    std::vector<uint8_t> m_PartialLine;
    int m_iLastReadBytes = 0;  // of the last read alone, without the kept-back line
};

// The record a caller hands to RunStitchAreaScanThread on a thread it starts;
// it polls `busy`, which the thread clears when the run has ended.
struct StitchAreaScanThreadRecord {
    int result = 0;
    std::atomic<bool> busy{false};
    CStitchAreaScan* scan = nullptr;
};

// result = Run(true) on the record's scan, then busy = false; returns 0.
int RunStitchAreaScanThread(StitchAreaScanThreadRecord* record);
