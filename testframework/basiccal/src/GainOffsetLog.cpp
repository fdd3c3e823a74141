// The gains and offsets the scanner ended up with, into the log and the file
// "Primetune.ago".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CGainOffset.h"
#include "scanner/CScanner.h"

namespace {

// Offset and gain print as one pair for the even channel and one for the odd. The column widths
// match the heading that SaveGainOffsetLog logs before its rows.
void LogRow(char letter, const char* colour, int evenOffset, int evenGain, int oddOffset, int oddGain)
{
    char line[100];
    std::snprintf(line, sizeof line, "Cam %c ( %s )  %4d/%2d   %4d/%2d", letter, colour, evenOffset, evenGain,
                  oddOffset, oddGain);
    Log_Msg(line);
}

}  // namespace

// A scanner with the flag on page C1 has its values read and logged through CGainOffset and
// returns early, leaving the member tables and the file untouched. Other scanners go through the
// tables.
void CPCAidedBasicCalibration::SaveGainOffsetLog()
{
    if (!m_ptrScanner)
        return;
    CScanner& scanner = *m_ptrScanner;
    if (scanner.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
        CGainOffset values(std::clamp(scanner.GetCameraCount(), 0, static_cast<int>(kCameras)));
        scanner.ReadGainOffset(&values);
        values.LogValues(scanner.IsType7Or8());
        return;
    }
    // Clearing first means that entries the read does not fill are logged as 0, not as values of
    // an earlier run.
    std::fill(std::begin(m_GainTable), std::end(m_GainTable), 0);
    std::fill(std::begin(m_OffsetTable), std::end(m_OffsetTable), 0);
    const bool gray = scanner.InquiryPages().GetFlag(PageC4, 11, 0, false);
    const int code = gray ? scanner.ReadGainOffset32(m_GainTable, m_OffsetTable)
                          : scanner.ReadGainOffset24(m_GainTable, m_OffsetTable);
    // A read error is only logged; the rows and the file still follow.
    if (code != 0) {
        char line[60];
        std::snprintf(line, sizeof line, "ErrorNo = 0x%X ( %d )", static_cast<unsigned>(code), code);
        Log_Msg(line);
    }
    Log_Msg("Offset/Gain       Even      Odd   ");
    static const char* const colours[3] = {"Red ", "Green", "Blue "};
    // The tables hold four cameras.
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, 4);
    for (int i = 0; i < cameras; ++i) {
        const char letter = static_cast<char>('A' + i);
        for (int j = 0; j < 3; ++j) {
            // Each camera has six colour entries, an even and an odd one per colour: camera B
            // green is 1 * 6 + 1 * 2 = 8, with its odd value at 9.
            const int e = i * 6 + j * 2;
            LogRow(letter, colours[j], m_OffsetTable[e], m_GainTable[e], m_OffsetTable[e + 1], m_GainTable[e + 1]);
        }
        if (gray) {
            // The gray pairs follow the 4 * 6 = 24 colour entries, so camera D has 30 and 31.
            const int e = 24 + 2 * i;
            LogRow(letter, "Gray ", m_OffsetTable[e], m_GainTable[e], m_OffsetTable[e + 1], m_GainTable[e + 1]);
        }
    }
    scanner.WriteGainOffsetFile(OutputPath("Primetune.ago").c_str());
}
