// The stop-start analysis: a sheet of 45-degree lines running from upper
// right to lower left is scanned while the scanner stops and restarts (or a
// picture of such a scan is loaded), the scanner's stop-start records are
// read back, and the lines are followed from picture row to picture row. On
// an even movement a line moves one column left from a row to the next; any
// other step is the row's deviation in pixels (1000000: no value).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/StopStartScan.h"
#include "pictures/Picture.h"
#include "task/SheetInfo.h"

class CScanner;

// One record of the scanner's stop-start information: eleven 32-bit values.
struct StopStartRecord {
    std::array<int32_t, 11> m_Values{};
};

// The header values of the stop-start information: bytes 0-3, 4-7 (the
// record count n) and 12-47 (12-15: the values per record a).
using StopStartHeader = std::array<int32_t, 11>;

// READ data type 0x80 qualifier 0xF0, 596 bytes: a 48-byte header, then n
// records of a big-endian 32-bit values each. False for a reply of fewer
// than 48 bytes, a negative n or a, records beyond the reply (48 + 4 n a
// bytes, counted in 64 bits) or more records than the reply could hold at
// one value each ((L - 48) / 4); the outputs then keep what they held.
bool ParseStopStartInfo(StopStartHeader& header, std::vector<StopStartRecord>& records, const uint8_t* reply,
                        int length);
// Value k of the record (0 to 10) from bytes 4k to 4k + 3 where the length
// covers them; the others keep their value.
void ReadStopStartRecord(StopStartRecord& record, const uint8_t* data, int length);

class CStopStart_InScan_Test {
public:
    static constexpr double kNoDeviation = 1000000.0;
    static constexpr int kInfoDataType = 0x80;
    static constexpr int kInfoQualifier = 0xF0;
    static constexpr int kInfoLength = 596;

    CStopStart_InScan_Test() = default;
    CStopStart_InScan_Test(const CStopStart_InScan_Test&) = delete;
    CStopStart_InScan_Test& operator=(const CStopStart_InScan_Test&) = delete;

    int DoTest();
    int ScanSheet();
    // The scan window in inches: 0, or -1 (rule 3 of page 0xC1 byte 11, or
    // a status record that cannot be read).
    int GetScanCoordinates(double& x, double& y, double& width, double& length);
    // The sheet's vertical reference line at the top and one inch above the
    // picture's end: the search window of a row starts at row * slope +
    // offset and is windowWidth columns wide (21 mm left of the line, 17 mm).
    int FindReferenceLine(double& slope, double& offset, int& windowWidth);
    int MeasureSlantedLines();

    CScanner* m_ptrScanner = nullptr;
    std::vector<double> m_Deviations;
    CPicture m_Picture;
    StopStartHeader m_StopStartHeader{};
    std::vector<StopStartRecord> m_StopStartRecords;
    CSheetInfo m_SheetInfo;
    bool m_bScan = true;
    bool m_bColor = true;
    double m_dScanOffset = -1.0;
    double m_dScanLength = -1.0;
    int32_t m_iResolution = 0;
    double m_dScanWidth = 20.0;
    CStopStart_Scan m_StopStartScan;
    std::string m_strLoadPath;
    int32_t m_iNumberOfStops = 0;
    int32_t m_iLogLevel = 1;
    // The windows from the reference line: -1 on scanners of family group 2
    // (CScanner::IsFamilyGroup2), 0 never, 1 always.
    int32_t m_iReferenceMode = -1;
};
