// The moving average of the measuring pages' integer readings.
#pragma once

namespace qln::lensguide {

class CIntMovingAverage {
public:
    CIntMovingAverage() = default;
    ~CIntMovingAverage() { Free(); }
    CIntMovingAverage(const CIntMovingAverage&) = delete;
    CIntMovingAverage& operator=(const CIntMovingAverage&) = delete;

    void Free();
    // n slots of 0; the next Add fills all of them.
    void Init(int n);
    void Add(int value);
    // (sum + count / 2) / count; -1 without a ring.
    int GetMean() const;

private:
    int* m_pRing = nullptr;
    int m_iPos = 0;
    int m_iCount = 0;
    bool m_bFirst = true;
};

}  // namespace qln::lensguide
