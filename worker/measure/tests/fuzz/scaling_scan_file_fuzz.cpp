// Fuzz target of the scaling test's line analysis on arbitrary "~SCALtst.con"
// files: byte 0 position A and byte 1 position B in quarter inches, byte 2
// the start distance in quarter inches, the rest the file (header and
// run-length lines: headers with lying sizes, lines without their 0 byte,
// runs of every length). Nothing may be read or written outside the file's
// data or the run table, and a refused or unmeasured file has a status.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "measure/ScalingTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // One object for the process, without a scanner.
    static CScalingTest* test = new CScalingTest(CScalingTest::AnalysisOnly{});
    CScalingSide& side = test->Side(true);
    side.m_dPositionA = data[0] / 4.0;
    side.m_dPositionB = data[1] / 4.0;
    side.m_dStartDistance = data[2] / 4.0;
    test->m_iStatus = 0;
    const bool measured = test->AnalyseScanBytes(std::vector<uint8_t>(data + 3, data + size));
    if (!measured && test->m_iStatus == 0 && side.m_bLine2Found == false)
        std::abort();
    if (test->m_iDroppedChanges < 0)
        std::abort();
    double a = 0, da = 0, b = 0, db = 0, d = 0;
    test->GetLengthDeviations(a, da, b, db, d, true);
    test->GetLineDistancesInMeters(a, b, true);
    return 0;
}
