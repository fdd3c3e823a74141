// One long scan across the scanner's whole width of which only a narrow strip
// of columns per camera area is kept: the scan is read block by block, and
// after every block the columns of each area are appended to that area's
// picture, so that a scan of many inches fits in memory.
#pragma once
#include <cstdint>
#include <memory>

#include "pictures/Picture.h"
#include "scanner/Scan.h"

class CScanner;
class CWholeLineBlocks;

class CMovementAreaScan {
public:
    static constexpr int kMaxAreas = 8;
    static constexpr int kDefaultWhiteLevel = 214;
    static constexpr int kScanOptionByte = 3;

    CMovementAreaScan();
    ~CMovementAreaScan();
    CMovementAreaScan(const CMovementAreaScan&) = delete;
    CMovementAreaScan& operator=(const CMovementAreaScan&) = delete;

    // With `enableAll` every image calculation of the scanner is switched on
    // first. The result is also kept in m_iResult.
    int Run(bool enableAll);
    // Frees the area pictures and clears the aborted flag.
    void FreeAreaPictures();
    void AllocateAreaPictures();
    int ScanStrip();
    // Appends the columns of every area of the block's lines to the areas.
    void CopyAreas();
    // The first column of area `area` in the block picture.
    int AreaStart(int area) const;
    int AreaCount() const;

    int32_t m_iAreaWidth = 0;
    double m_dTop = -1.0;
    double m_dLength = -1.0;
    int32_t m_iWhiteLevel = kDefaultWhiteLevel;
    int32_t m_iResolution = 0;
    // 3: 24-bit colour; any other value: gray.
    int32_t m_iScanType = 0;
    bool m_bStitchCentred = false;
    CScanner* m_pScanner = nullptr;
    // kMaxAreas pictures once allocated.
    std::unique_ptr<CPicture[]> m_pAreaPictures;
    CScan m_Scan;
    CPicture m_BlockPicture;
    bool m_bSavePictures = false;
    // Below 1 means 100.
    int32_t m_iSpeed = -1;
    int32_t m_iResult = 0;
    // 0 or less: the scanner's camera count.
    int32_t m_iAreaCount = 0;
    bool m_bAborted = false;

private:
    void SavePictures() const;
    std::unique_ptr<CWholeLineBlocks> m_Blocks;
};
