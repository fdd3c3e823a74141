/*
 * Sets up, ends and aborts a gray test: the constructor allocates a stitch-area scan, the
 * destructor frees it together with the mode results, and Abort raises the test's own flag before
 * stopping that scan.
 */
#include "colourstitchlens/GrayTest.h"

#include <cstring>

#include "colourstitchlens/StitchAreaScan.h"

AreaColorValues::AreaColorValues() : red(-1.0), green(-1.0), blue(-1.0), gray(-1.0) {}

GrayTestModeResults::GrayTestModeResults() = default;

CGrayTest::CGrayTest()
{
    std::strcpy(m_szChassisNumber, "Serial number not set");
    for (int32_t& space : m_iStitchSpace)
        space = -1;
    m_pStitchAreaScan = new CStitchAreaScan;
    m_bAbort = false;
}

CGrayTest::~CGrayTest()
{
    delete[] m_pModeResults;
    m_pModeResults = nullptr;
    delete m_pStitchAreaScan;
    m_pStitchAreaScan = nullptr;
}

void CGrayTest::Abort()
{
    m_bAbort = true;
    if (m_pStitchAreaScan)
        m_pStitchAreaScan->Stop();
}
