// One measurement of the live align-and-stitch test: the stitch areas between
// neighbouring cameras are scanned with stitching off, and row by row the
// image of one camera is matched against its neighbour across the border;
// the shift found (whole pixels, refined to a fraction where the costs allow)
// is the row's horizontal and vertical offset.
#pragma once
#include <memory>

#include "errors/QlnResult.h"
#include "colourstitchlens/StitchAreaScan.h"

class CScanner;

class CLiveStitchAnalysis {
public:
    // Half the search range in pixels and the window size of the block match.
    static constexpr int kSearch = 7;
    static constexpr int kWindow = 15;
    static constexpr int kFirstRow = 12;
    static constexpr int kRowsBelow = 13;

    CLiveStitchAnalysis();
    ~CLiveStitchAnalysis();
    CLiveStitchAnalysis(const CLiveStitchAnalysis&) = delete;
    CLiveStitchAnalysis& operator=(const CLiveStitchAnalysis&) = delete;

    // Deletes the stitch-area scan and both arrays.
    void Release();
    // The scan step, then the analysis; a refused scan analyses nothing.
    QlnResult ScanAndAnalyse();
    QlnResult Scan();
    // Matches picture 1 (the second camera pair) row by row, fills the offset
    // arrays and the row count, and marks the picture: two white bands with a
    // green centre line and a black pixel at each row's vertical and
    // horizontal offset.
    void AnalyseOffsets();

    CScanner* m_pScanner = nullptr;  // not owned
    CStitchAreaScan* m_pStitchAreaScan = nullptr;
    double* m_pOffsetX = nullptr;
    double* m_pOffsetY = nullptr;
    int m_iRowCount = 0;

private:
    void FreeOffsets();
};
