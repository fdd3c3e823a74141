// The three-band scaling task end to end over the scanner library and the
// network scanner emulator: a CIS station of two cameras whose transport
// stretches the three-band sheet by a feed error. The task calibrates X and Y
// and validates the corrected scan: the Y calibration cancels the feed error,
// the X calibration the page's width scale, and every checked value lies
// within its limit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "emulator/optical_model.h"
#include "environment/Ini.h"
#include "emulator/optics_preset.h"
#include "emulator/scaling2017_sheet.h"
#include "emulator/scaling_sheet.h"
#include "tasks/TaskScaling2017.h"

namespace {

namespace optics = qlnemu::optics;
using qln::worker::CTaskScaling2017;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.25;

class MapStore final : public CResultBase {
public:
    bool SetValue(const std::string&, const std::string& key, const std::string& value) override
    {
        values[key] = value;
        return true;
    }
    bool IsOpen() const override { return true; }
    std::map<std::string, std::string> values;
};

class TaskScaling2017Emulator : public scannertest::EmulatorFixture {
protected:
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("task.log"));
            std::cerr << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}).substr(0, 20000);
            for (const auto& [k, v] : m_store.values) std::cerr << k << " = " << v << "\n";
        }
        scannertest::EmulatorFixture::TearDown();
    }

    // The sheet change as the host answers it: the emulator gets the sheet of
    // the kind asked for.
    static bool Sheet(void* self, int kind)
    {
        auto& t = *static_cast<TaskScaling2017Emulator*>(self);
        t.m_kinds.push_back(kind);
        const optics::SheetKind sheet = kind == CTaskScaling2017::kSheetLeft    ? optics::SheetKind::Scaling2017Left
                                        : kind == CTaskScaling2017::kSheetRight ? optics::SheetKind::Scaling2017Right
                                                                                : optics::SheetKind::Scaling2017;
        t.m_emulator->SetSheet(0, sheet);
        return true;
    }

    MapStore m_store;
    std::vector<int> m_kinds;
};

TEST_F(TaskScaling2017Emulator, CalibrationThenValidationCancelsTheFeedError)
{
    OpenStation([&](qlnemu::ScannerSettings& s) {
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling2017;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
    });
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    // Calibration values of an earlier run, which the calibration replaces.
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(300, CScaling::Calibration), 0);

    CTaskScaling2017 task(&m_s);
    task.m_ptrResultStore = &m_store;
    task.m_strSection = "Scaling2017";
    task.SetLogFile(m_root.sub("task.log"), 1);
    task.m_Sleep = [](int) {};
    task.SetSheetCallback(this, &TaskScaling2017Emulator::Sheet);
    task.m_bCalibrateFullX = task.m_bCalibrateY = true;
    task.m_bValidateCameraX = task.m_bValidateFullX = task.m_bValidateY = task.m_bValidateSkew = true;
    task.m_dSheetWidthInInches = 100.0;
    task.m_dReferenceLengthInInches = optics::kScaling2017DefaultReferenceInch;
    task.m_iPartitions = 1;
    task.m_iCalibrationDpi = 300;
    task.m_ValidationDpis = {300};
    task.m_dLimitVerticalPercentage = 0.05;
    task.m_dLimitHorizontalFullPercentage = 0.05;
    task.m_dLimitHorizontalCameraPercentage = 0.1;
    task.m_dLimitSkewDegreesPerMeter = 0.1;
    EXPECT_EQ(task.DoTaskUnsafe(), 0);
    EXPECT_EQ(task.PostTask(), 0);
    EXPECT_EQ(m_kinds, (std::vector<int>{CTaskScaling2017::kSheetWhole, CTaskScaling2017::kSheetWhole}));

    // The feed error cancelled within the noise of the line finding.
    double y = 0;
    ASSERT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);
    EXPECT_NEAR(task.m_dScalingPercentageY, -kFeedErrorPercent, 0.02);
    // The pages have no width scale of their own: the X correction is the
    // noise of the tick finding, and it is what the scanner keeps.
    EXPECT_NEAR(task.m_dScalingPercentageX, 0.0, 0.01);
    int x = 0;
    ASSERT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(x, CScaling::Calibration), 0);
    EXPECT_EQ(x, static_cast<int>(task.m_dScalingPercentageX * 1000.0 + 0.5));
    // The calibration step measured the feed error on both sides, the
    // validation step finds it cancelled and every checked value passes.
    auto value = [&](const std::string& key) {
        const auto it = m_store.values.find(key);
        return it == m_store.values.end() ? std::string("<missing>") : it->second;
    };
    for (const char* side : {"A", "B"}) {
        SCOPED_TRACE(side);
        EXPECT_NEAR(std::stod(value(std::string("Calibrate__300dpi_part0_VerticalPercentage_") + side)),
                    kFeedErrorPercent, 0.02);
        const std::string checked = value(std::string("Validate___300dpi_part0_VerticalPercentage_") + side);
        EXPECT_NEAR(std::stod(checked), 0.0, 0.02);
        EXPECT_EQ(checked.substr(checked.size() - 3), "\tOK") << checked;
        const std::string camera = value(std::string("Validate___300dpi_part0_HorizontalCameraPercentage_") + side);
        EXPECT_EQ(camera.substr(camera.size() - 3), "\tOK") << camera;
    }
    for (const char* key : {"Validate___300dpi_part0_HorizontalFullPercentage",
                            "Validate___300dpi_part0_SkewDegreesPerMeter"}) {
        const std::string checked = value(key);
        EXPECT_EQ(checked.substr(checked.size() < 3 ? 0 : checked.size() - 3), "\tOK") << key << " " << checked;
    }
}

}  // namespace
