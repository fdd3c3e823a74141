// Picture-part scans: a long stretch of a sheet scanned without holding the
// whole picture. The scan picture holds one transfer block at a time and each
// block goes to the scan's own processing before the next one is read.
//
// C2010ScalingTest_PicturePartScan cuts two one-inch strips near the left
// and right edge of every block (the Y1 and Y2 pictures), finds the sheet's
// first horizontal line on each side and keeps the blocks of the stretch
// from 9 inches after the first line found to 11 inches after the line of
// the other side, from which it assembles the ruler picture.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

class CScanner;
class CWholeLineBlocks;

class CPicturePartScan {
public:
    static constexpr int kDefaultSpeedByte = 50;

    CPicturePartScan();
    virtual ~CPicturePartScan();
    CPicturePartScan(const CPicturePartScan&) = delete;
    CPicturePartScan& operator=(const CPicturePartScan&) = delete;

    // Calls SetUp, then returns StartScan.
    virtual int Prepare(double first, double second);
    // The block loop.
    virtual int ScanParts();
    // Calls Assemble, then returns SavePictures.
    virtual int Finish();
    virtual int SetUp(double first, double second);
    virtual int StartScan();
    // The block in the scan picture, whole lines.
    virtual void ProcessPart() = 0;
    virtual int Assemble();
    virtual int SavePictures();
    // Clears the stop flag.
    virtual void Reset();

    // A null folder leaves the folder as it is.
    void SetSaveOptions(bool save, const char* folder);
    // Clears the result, then Prepare, ScanParts and Finish.
    int Run(double first, double second);

    int m_iResult = 0;
    int m_bEnableAllCalculations = 0;
    double m_dTop = 0.0;
    double m_dLength = 0.0;
    int m_iEighthScanValue = 0;
    int m_iNinthScanValue = 0;
    int m_iSpeedByte = kDefaultSpeedByte;
    int m_iResolution = 0;
    // 2 gray, 3 colour.
    int m_iScanType = 2;
    bool m_bReloadPaper = true;
    bool m_bSavePictures = false;
    std::string m_szFolder;
    bool m_bStop = false;
    CScanner* m_pScanner = nullptr;
    CScan m_Scan;
    CPicture m_ScanPicture;

protected:
    std::unique_ptr<CWholeLineBlocks> m_Blocks;
};

class C2010ScalingTest_PicturePartScan : public CPicturePartScan {
public:
    static constexpr int kMaxKeptBlocks = 10000;
    // Where the kept stretch starts after the first line found, and ends
    // after the line of the other side, inches.
    static constexpr int kCaptureStartInch = 9;
    static constexpr int kCaptureEndInch = 11;

    struct KeptBlock {
        std::vector<uint8_t> data;
        int32_t bytes = 0;
        int32_t lines = 0;
    };

    C2010ScalingTest_PicturePartScan();
    ~C2010ScalingTest_PicturePartScan() override;

    int SetUp(double first, double second) override;
    int StartScan() override;
    void ProcessPart() override;
    int Assemble() override;
    int SavePictures() override;
    void Reset() override;

    void SetMargins(double left, double right);
    QlnResult ReadRulerPicture(const char* file);
    // 0: Y1, 1: Y2; another side gives a parameter error.
    QlnResult ReadStripPicture(int side, const char* file);
    // The scan width, 1/1200 inch (inquiry page 193 byte 28).
    int32_t ScanWidth1200() const;

    bool m_bCorrected = false;
    double m_dLeftMargin = -1.0;
    double m_dRightMargin = -1.0;
    int m_iY1Column = -1;
    int m_iY2Column = -1;
    CPicture m_Y1Picture;
    CPicture m_Y2Picture;
    CPicture m_RulerPicture;
    int m_iFirstLineLeft = -1;
    int m_iFirstLineRight = -1;
    int m_iCaptureStart = -1;
    int m_iCaptureEnd = -1;
    bool m_bCapturing = false;
    std::vector<KeptBlock> m_KeptBlocks;
    int m_iKeptCount = 0;
    // Lines of the blocks processed so far: the row in the strips of the
    // next block's first line.
    int m_iLinesSeen = 0;

private:
    void CutStrip(CPicture& strip, int column);
    // The first row of the block whose band of the R columns from `column`
    // is all at or below the threshold; -1 when none.
    int FindFirstLine(int column, int threshold) const;
};
