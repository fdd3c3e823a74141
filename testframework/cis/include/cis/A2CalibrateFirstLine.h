// The first-line calibration of A2 scanners: three inches of a sheet are
// scanned from 1.2 inches before the nominal first line, the first dark line
// across the width is found, and the offset by which the first scanned line
// misses the leading edge is written into the scanner (buffer 15). The
// Braille test scans the same area with the two CIS lamp rows on and off in
// turn and stores the pictures and their differences.
#pragma once

#include <memory>
#include <string>

#include "cis/BaseTest.h"
#include "pictures/Picture.h"

class CScanner;

class CA2CalibrateFirstLine : public CBaseTest {
public:
    CA2CalibrateFirstLine() = default;
    ~CA2CalibrateFirstLine() override = default;

    // Scans and evaluates; the offset is not written. Returns m_iResult.
    int Calibrate();
    // Checks and writes the calculated offset; returns m_iResult.
    int ScanLine();
    void ScanBraillePictures();
    int ScanFirstLine();
    int Evaluate();

    double GetOffsetLimit() const { return m_dOffsetLimit; }
    double GetNegativeOffsetLimit() const { return -m_dOffsetLimit; }
    bool IsOffsetInRange() const { return -m_dOffsetLimit < m_dCalculatedOffset && m_dCalculatedOffset < m_dOffsetLimit; }
    void SavePicture(const std::string& prefix, const std::string& name);
    // (second - first + 127) per colour of the two pictures below the folder.
    void DiffPictures(const std::string& first, const std::string& second, const std::string& result);
    // The folder of the Braille pictures (with its closing slash).
    static std::string BrailleFolder();

    int m_iResult = 0;
    double m_dLineDistance = 0.8675;
    CScanner* m_pScanner = nullptr;
    CPicture m_Pic;
    bool m_bSaveTif = false;
    bool m_bSaveBmp = false;
    std::unique_ptr<double[]> m_pLineMeans;
    std::unique_ptr<double[]> m_pColumnEdges;
    double m_dFirstLine = 0.0;
    double m_dEdgeMin = 0.0;
    double m_dEdgeMax = 0.0;
    int m_iLines = 0;
    double m_dEdgeSpread = -10000.0;
    double m_dSlope = -10000.0;
    double m_dIntercept = -10000.0;
    double m_dScanOffset = -10000.0;
    double m_dCalculatedOffset = -10000.0;
    double m_dOffsetLimit = 0.5;

private:
    bool KeepsFirstLineOffset();
    void WritePictureWithPrefix();
};

// The first dark line below the threshold in a column between two rows (the
// end excluded): the row of its top edge, where the values interpolated
// between pixel centres cross the threshold (row k spans k to k + 1, so a
// line whose first dark row is k has its edge at k); false when the column
// has none or the rows leave the picture.
bool FindLineInColumn(const CPicture& picture, int column, int firstRow, int endRow, int threshold, int channel,
                      double& edge);

// The record a thread entry works on.
struct A2FirstLineThreadParameter {
    int result = 0;
    std::atomic<bool> running{false};
    CA2CalibrateFirstLine* object = nullptr;
};

// Runs Calibrate on the record's object, stores its result and clears the
// running flag; returns 0.
unsigned A2CalibrateFirstLineThread(void* parameter);
