#include "results/ResultsBasicCalibration.h"

#include <algorithm>
#include <iterator>

#include "calport/CGainOffset.h"

namespace {

template <class T, std::size_t N>
void FillAll(T (&array)[N], const auto& value) {
    if constexpr (std::is_array_v<T>) {
        for (T& inner : array) FillAll(inner, value);
    } else {
        std::fill(std::begin(array), std::end(array), static_cast<T>(value));
    }
}

}  // namespace

CResults_BasicCalibration::CResults_BasicCalibration() {
    std::fill(std::begin(m_pSavedGainOffset), std::end(m_pSavedGainOffset), nullptr);
    Reset();
}

void CResults_BasicCalibration::Reset() {
    CResults_Base::Reset();
    FillAll(m_Resolution, 0);
    m_iLevelCheckFailedCameras = 0;
    FillAll(m_WhitePatchLeft, -1.0);
    FillAll(m_BlackPatchRight, -1.0);
    FillAll(m_WhitePatchRight, -1.0);
    for (LevelBlock& block : m_Levels) {
        FillAll(block.m_MaxLevel, 0);
        FillAll(block.m_MaxLevelRangeLow, 0);
        FillAll(block.m_MaxLevelRangeHigh, 0);
    }
    for (auto* counter :
         {&m_iLightProfileScanMissingValue_color, &m_iLightProfileScanMissingValue_gray,
          &m_iLightProfileColorStribesRemoved, &m_iLightProfileLevelStribesRemoved_color,
          &m_iLightProfileLevelStribesRemoved_gray, &m_iLightProfileCalcedFromNeighbor_color,
          &m_iLightProfileCalcedFromNeighborMaxWidth_color, &m_iLightProfileCalcedFromNeighbor_gray,
          &m_iLightProfileCalcedFromNeighborMaxWidth_gray, &m_iLightProfileSetToUnfiltered_color,
          &m_iLightProfileSetToUnfiltered_gray}) {
        FillAll(*counter, -1);
    }
    FillAll(m_iLightProfilePixels, -1);
    m_iBadWarningCount = 0;
    for (CGainOffset*& saved : m_pSavedGainOffset) {
        delete saved;
        saved = nullptr;
    }
    FillAll(m_iOffsetProfileClipped, 0);
}

CResults_BasicCalibration::~CResults_BasicCalibration() {
    for (CGainOffset* saved : m_pSavedGainOffset) delete saved;
}

bool CResults_BasicCalibration::SetSavedGainOffset(int useMode, CGainOffset* values) {
    if (useMode < 0 || useMode >= kUseModes) {
        delete values;
        return false;
    }
    if (m_pSavedGainOffset[useMode] != values) delete m_pSavedGainOffset[useMode];
    m_pSavedGainOffset[useMode] = values;
    return true;
}
