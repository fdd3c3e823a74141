// CSnrColumnAnalysis: the signal-to-noise ratio of every pixel column of a
// picture of a uniform area scanned without paper movement, and per camera
// the statistics of those ratios.
//
// Every row repeats the measurement of the same sensor pixels: a column's
// mean over the rows is its signal, its standard deviation over the rows its
// noise, SNR = 20 log10(mean / deviation) dB. Tables 0-2 hold the red, green
// and blue planes of a colour picture, table 3 the plane of a gray picture.
// The lists of column values are only appended to; the camera statistics read
// a list from its start. Owned by the signal-to-noise check without paper
// movement; runs on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CPicture;

// "TaskCheckSnrNoMovement: Unable to allocate buffers."
inline constexpr int kErrorSnrAllocation = 1000;
// "TaskCheckSnrNoMovement: Image has no width."
inline constexpr int kErrorSnrNoWidth = 1009;

class CSnrColumnAnalysis {
public:
    static constexpr int kTables = 4;
    static constexpr int kGrayTable = 3;
    // The value of a statistic never measured.
    static constexpr double kNotMeasured = 1e9;

    CSnrColumnAnalysis();
    CSnrColumnAnalysis(const CSnrColumnAnalysis&) = delete;
    CSnrColumnAnalysis& operator=(const CSnrColumnAnalysis&) = delete;
    ~CSnrColumnAnalysis();

    // Colour 1: planes 0-2 into tables 0-2; colour 0: plane 0 into table 3.
    // 0, 1009 for a picture without width, 1000 when the tables cannot be made.
    int Analyse(int colour);
    int AllocBuffers(int width);
    void Free();
    int ComputeColumnSnr(int plane, int table);
    int ComputeCameraStatistics(int table);
    // The four lists emptied, the camera tables at kNotMeasured and the pass
    // masks cleared for the camera count (what the owner does per pass).
    void MakeLists();

    // Inputs, set by the owner.
    CPicture* m_pPicture = nullptr;
    int m_iCameraCount = 0;
    int m_iScanCount = 1;

    // Per column: the sums of the values and of their squares per byte plane,
    // in 64 bits (any number of rows).
    std::array<std::vector<int64_t>, 3> m_Sums;
    std::array<std::vector<int64_t>, 3> m_Squares;
    int m_iTableWidth = 0;
    // Rows summed in the last analysis.
    int64_t m_iRows = 0;

    std::array<std::vector<double>, kTables> m_ColumnSnr;
    std::array<double, kTables> m_dPlaneMax{};
    std::array<double, kTables> m_dPlaneMin{};
    std::array<std::vector<double>, kTables> m_SnrLists;
    std::vector<std::array<double, kTables>> m_CameraMean;
    std::vector<std::array<double, kTables>> m_CameraPercentile;
    std::vector<std::array<double, kTables>> m_CameraWorst;
    std::vector<std::array<bool, kTables>> m_PassMask;
    bool m_bListsMade = false;

    // The SNR of one column from its sums: a column without noise (or whose
    // computed variance rounds below 0) has an infinite ratio.
    static double ColumnSnr(int64_t sum, int64_t squares, int64_t rows);
};
