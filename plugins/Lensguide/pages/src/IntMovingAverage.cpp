/*
 * Averages the last n integers in a ring buffer; Init must allocate it before Add has any effect.
 */
#include "lensguide/IntMovingAverage.h"

#include <cstdint>

namespace qln::lensguide {

void CIntMovingAverage::Free()
{
    delete[] m_pRing;
    m_pRing = nullptr;
}

void CIntMovingAverage::Init(int n)
{
    Free();
    m_iCount = n;
    if (n > 0)
        m_pRing = new int[static_cast<unsigned>(n)]();
    m_bFirst = true;
    m_iPos = 0;
}

void CIntMovingAverage::Add(int value)
{
    if (!m_pRing)
        return;
    // The first value fills the whole ring, so early means are not pulled toward zero.
    if (m_bFirst) {
        m_bFirst = false;
        for (int i = 0; i < m_iCount; ++i)
            m_pRing[i] = value;
    }
    m_pRing[m_iPos] = value;
    if (++m_iPos >= m_iCount)
        m_iPos = 0;
}

int CIntMovingAverage::GetMean() const
{
    if (!m_pRing || m_iCount <= 0)
        return -1;
    // The sum wraps as a 32-bit signed integer would.
    uint32_t sum = 0;
    for (int i = 0; i < m_iCount; ++i)
        sum += static_cast<uint32_t>(m_pRing[i]);
    // Half the count is added for rounding: 1 and 2 give (3 + 1) / 2 = 2.
    return static_cast<int>((static_cast<int64_t>(static_cast<int32_t>(sum)) + m_iCount / 2) / m_iCount);
}

}  // namespace qln::lensguide
