// The stitch wire record of the oscilloscope dialogs: on the selected camera
// of a continuous-scan line, how wide the dark areas at both ends of the
// camera's field are, where they lie and where the stitch wires in them are,
// averaged over the last ten lines, and the twelve text lines the light
// profile view shows. One record per dialog; no window.
#pragma once
#include <cstdint>

#include "statistics/Statistics.h"

class CContScan;
class CScanner;

namespace qln::optotune {

class SCA {
public:
    static constexpr int kAverageWindow = 10;
    static constexpr int kTextLines = 100;
    static constexpr int kTextLength = 100;
    // The wire distance when the model's settings give none.
    static constexpr int kDefaultStitchWireDist = 180;

    SCA();
    SCA(const SCA&) = delete;
    SCA& operator=(const SCA&) = delete;

    // The two scale values from the scanner's resolution, then the wire
    // distance "SCA_StitchWireDist" of the model's section in the legacy test
    // settings (the model code's section, then the display name's). True
    // when read; without the key the user is told
    // "SCA::m_iStitchWire_Dist init failed", the distance is 180 and the
    // answer is false.
    bool InitStitchWireDist(CScanner* scanner);
    // Measures the three colour lines of the scan within its selected camera;
    // true when all three colours were processed. Reads only inside the
    // camera's range and the line, and the picture's first row.
    bool Measure(CContScan& scan);
    // The twelve text lines from the averages and the integers.
    void ComposeText();

    // Width averages (mm): left red, green, blue, right red, green, blue.
    CMovingAverage m_maWidth[6];
    // Per colour (red, green, blue), -1 when not measured.
    int32_t m_iLeftWidth[3];      // pixels
    int32_t m_iRightWidth[3];     // pixels
    int32_t m_iLeftStart[3];      // left dark area's first column
    int32_t m_iRightInnerEnd[3];  // right dark area's inner column
    int32_t m_iLeftEnd[3];        // left dark area's end column
    int32_t m_iRightOuterEnd[3];  // right dark area's outer column
    int32_t m_iLeftWire[3];       // darkest column of the left wire search
    int32_t m_iRightWire[3];      // darkest column of the right wire search
    // Wire centre averages (columns): left red, green, blue, right red,
    // green, blue; filled with -1 at construction.
    CMovingAverage m_maWire[6];
    int32_t m_iLeftWireSearchStart = -1;
    int32_t m_iRightWireSearchStart = -1;
    int32_t m_iStitchWire_Dist = -1;
    char m_szText[kTextLines][kTextLength];
    int32_t m_iTextLines = 0;
    // Set with the wire distance: 76.2 / resolution, and resolution x 0.7 /
    // 25.4 (both 0 for a scanner without a resolution).
    double m_dScale76 = 0.0;
    double m_dPixelsPer07mm = 0.0;

private:
    // One colour of Measure; false when that colour could not be processed.
    bool MeasureColour(CContScan& scan, int colour, int first, int end, bool lastCamera);
};

}  // namespace qln::optotune
