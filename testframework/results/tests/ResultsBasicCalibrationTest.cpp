// The basic calibration record as a plug-in item built apart from the host
// sees it: fields by byte offset, the initial values there, and a reset that
// brings a filled record back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "calport/CGainOffset.h"
#include "results/ResultsBasicCalibration.h"

namespace {

template <class T>
T At(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

struct Field {
    const char* name;
    std::size_t offset;
    char kind;  // 'i' int32, 'd' double, 'p' pointer
    int count;
    double value;
};

// Offsets and initial values of every field, in the record's order.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        {"result", 8, 'i', 1, 0},
        {"resolution", 12, 'i', 3, 0},
        {"level check failed cameras", 24, 'i', 1, 0},
        {"white patch left", 32, 'd', 96, -1.0},
        {"black patch right", 800, 'd', 96, -1.0},
        {"white patch right", 1568, 'd', 96, -1.0},
        {"level blocks", 2336, 'i', 3 * 3 * 64, 0},
        {"light profile counters", 4640, 'i', 11 * 6, -1},
        {"light profile pixels", 4904, 'i', 3, -1},
        {"bad warning count", 4916, 'i', 1, 0},
        {"saved gain/offset", 4920, 'p', 3, 0},
        {"offset profile clipped", 4944, 'i', 12, 0},
    };
    return fields;
}

void ExpectInitial(const CResults_BasicCalibration& r) {
    for (const Field& f : Fields()) {
        for (int n = 0; n < f.count; ++n) {
            SCOPED_TRACE(testing::Message() << f.name << " element " << n);
            switch (f.kind) {
            case 'i':
                ASSERT_EQ(At<int32_t>(&r, f.offset + 4 * n), static_cast<int32_t>(f.value));
                break;
            case 'd':
                ASSERT_DOUBLE_EQ(At<double>(&r, f.offset + 8 * n), f.value);
                break;
            default:
                ASSERT_EQ(At<const void*>(&r, f.offset + 8 * n), nullptr);
            }
        }
    }
}

TEST(BasicCalibrationRecord, AFreshRecordHoldsItsInitialValuesWhereThePluginReadsThem) {
    const CResults_BasicCalibration r;
    EXPECT_EQ(sizeof r, 4992u);
    ExpectInitial(r);
}

TEST(BasicCalibrationRecord, IndexedFieldsLieWhereTheLayoutPutsThem) {
    CResults_BasicCalibration r;
    auto* raw = reinterpret_cast<unsigned char*>(&r);
    struct Probe {
        const char* name;
        std::size_t offset;
        const void* field;
    };
    const Probe probes[] = {
        {"resolution of mode 2", 12 + 2 * 4, &r.m_Resolution[2]},
        {"white left [1][7][3]", 32 + ((1 * 8 + 7) * 4 + 3) * 8, &r.m_WhitePatchLeft[1][7][3]},
        {"black right [2][0][1]", 800 + ((2 * 8 + 0) * 4 + 1) * 8, &r.m_BlackPatchRight[2][0][1]},
        {"white right [0][3][2]", 1568 + ((0 * 8 + 3) * 4 + 2) * 8, &r.m_WhitePatchRight[0][3][2]},
        // Each use mode's block: max, then low, then high, 256 bytes each.
        {"max level mode 1 [2][1][1]", 2336 + 768 + ((2 * 4 + 1) * 2 + 1) * 4, &r.m_Levels[1].m_MaxLevel[2][1][1]},
        {"range low mode 0 [0][0][0]", 2336 + 256, &r.m_Levels[0].m_MaxLevelRangeLow[0][0][0]},
        {"range high mode 2 [7][3][1]", 2336 + 2 * 768 + 512 + 63 * 4, &r.m_Levels[2].m_MaxLevelRangeHigh[7][3][1]},
        {"missing colour mode 0 black", 4640, &r.m_iLightProfileScanMissingValue_color[0][0]},
        {"missing gray mode 2 white", 4640 + 24 + 5 * 4, &r.m_iLightProfileScanMissingValue_gray[2][1]},
        {"unfiltered gray mode 1 white", 4640 + 10 * 24 + 3 * 4, &r.m_iLightProfileSetToUnfiltered_gray[1][1]},
        {"pixels mode 1", 4904 + 4, &r.m_iLightProfilePixels[1]},
        {"saved gain/offset mode 2", 4920 + 16, &r.m_pSavedGainOffset[2]},
        {"clipped mode 2 gray", 4944 + 11 * 4, &r.m_iOffsetProfileClipped[2][3]},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(static_cast<const void*>(raw + p.offset), p.field);
    }
}

TEST(BasicCalibrationRecord, ResetThroughTheBaseBringsAFilledRecordBackAndReleasesTheSavedValues) {
    std::unique_ptr<CResults_Base> base = std::make_unique<CResults_BasicCalibration>();
    auto& r = static_cast<CResults_BasicCalibration&>(*base);
    r.m_iResult = -2143879048;
    r.m_Resolution[0] = 1200;
    r.m_iLevelCheckFailedCameras = -1;
    r.m_WhitePatchLeft[2][7][3] = 200.5;
    r.m_BlackPatchRight[0][0][0] = 12.0;
    r.m_WhitePatchRight[1][4][2] = 240.0;
    r.m_Levels[2].m_MaxLevelRangeHigh[7][3][1] = 250;
    r.m_iLightProfileCalcedFromNeighborMaxWidth_gray[1][0] = 7;
    r.m_iLightProfilePixels[2] = 20000;
    r.m_iBadWarningCount = 3;
    r.m_iOffsetProfileClipped[1][1] = 9;
    for (int m = 0; m < CResults_BasicCalibration::kUseModes; ++m) {
        ASSERT_TRUE(r.SetSavedGainOffset(m, new CGainOffset(4)));
    }
    // A second copy for a slot releases the first (the leak checker sees it).
    ASSERT_TRUE(r.SetSavedGainOffset(1, new CGainOffset(2)));
    EXPECT_EQ(r.m_pSavedGainOffset[1]->Count(), 2);

    base->Reset();
    ExpectInitial(r);
}

TEST(BasicCalibrationRecord, ASavedValueForAUseModeOutsideTheRecordIsRefusedAndReleased) {
    CResults_BasicCalibration r;
    EXPECT_FALSE(r.SetSavedGainOffset(3, new CGainOffset(1)));
    EXPECT_FALSE(r.SetSavedGainOffset(-1, new CGainOffset(1)));
    EXPECT_TRUE(r.SetSavedGainOffset(0, new CGainOffset(1)));
    EXPECT_TRUE(r.SetSavedGainOffset(0, nullptr));
    ExpectInitial(r);
}

}  // namespace
