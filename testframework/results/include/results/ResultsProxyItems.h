// The results of plug-in items that report little more than a result code:
// the visual image quality check and the set-model item of Checkbench, and
// the measurement of the calibration sheet of Primetune. The proxy task
// creates the record, the item writes into it by layout. Each keeps the
// base's Reset, which clears the result code only.
#pragma once

#include <cstddef>
#include <string>

#include "results/ResultsBase.h"

class CResults_VisualImageQuality : public CResults_Base {};

class CResults_SetModel : public CResults_Base {};

class CResults_MeasureCalibrationSheet : public CResults_Base {
public:
    // The corrected black reference as Lab ("%.2f %.2f %.2f"), printed on the
    // sheet's label; empty until a measurement succeeded. A reset leaves it.
    std::string m_strText;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(CResults_VisualImageQuality) == 16);
static_assert(sizeof(CResults_SetModel) == 16);
static_assert(offsetof(CResults_MeasureCalibrationSheet, m_strText) == 16);
static_assert(sizeof(CResults_MeasureCalibrationSheet) == 16 + sizeof(std::string));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
