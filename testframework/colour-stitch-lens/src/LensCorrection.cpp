/*
 * Puts a camera's lens data into a neutral state, with neutral factors, start pixels of -1 and no
 * marks or stitch wires, and lets a run be aborted through two flags, its own and its scan's.
 */
#include "colourstitchlens/LensCorrection.h"

#include <cstring>

CLensCameraData::CLensCameraData() { Reset(); }

void CLensCameraData::Reset()
{
    m_bFailed = false;
    m_iCountCenter = 0;
    m_iDivisions = kDivisions;
    for (int i = 0; i < kDivisions; ++i) {
        ptr_iCorrectionFactor[static_cast<size_t>(i)] = kNeutralFactor;
        ptr_iStartPixel[static_cast<size_t>(i)] = -1;
    }
    m_iStitchWire[0] = 0;
    m_iStitchWire[1] = 0;
    m_iStitchWireCount = 0;
}

CLensCorrection::CLensCorrection()
{
    std::strncpy(m_szName, "nothing", sizeof m_szName - 1);
}

void CLensCorrection::Abort()
{
    // Only the flag: the run polls it between its reads and steps.
    m_bAbort.store(true);
    m_Scan.m_bAbort = true;
}
