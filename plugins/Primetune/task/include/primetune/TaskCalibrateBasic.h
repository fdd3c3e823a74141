// The basic calibration task "CalibrateBasic": prepares the PC-aided basic
// calibration object from the task's settings and the sheet's references,
// runs the whole calibration, adds the lens correction (ALE) step, stores the
// result in flash, marks failed cameras in the help mask, decides one result
// code, and writes the detailed report of every resolution into the task's
// section of the result store. The calibration sheet measurement embeds one
// of these and calls setup, the three steps and ScanGoldenThreadSheet itself.
//
// One implementation: the worker links this library, and so does the
// Primetune plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "basiccal/BasicCalibrationThread.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"
#include "task/TaskBase.h"

class CPCAidedBasicCalibration;
class CPicture;

class CTaskCalibrateBasic : public CTaskBase {
public:
    // The calibration object's output folder holds this many characters.
    static constexpr size_t kMaxOutputFolder = 259;
    // Waits on the platform clock: after the stop of a cancelled run, and
    // before the report reads the scanner.
    static constexpr uint32_t kCancelWaitMs = 1000;
    static constexpr uint32_t kReportWaitMs = 500;
    static constexpr int kPaperWaitSeconds = 90;

    // The calibration run; a test puts a scripted run in its place. Empty:
    // RunPCAidedBasicCalibration.
    using CalibrationRun = std::function<uint32_t(BasicCalibrationThreadParameter*)>;

    explicit CTaskCalibrateBasic(CScanner* scanner);
    ~CTaskCalibrateBasic() override;
    CTaskCalibrateBasic(const CTaskCalibrateBasic&) = delete;
    CTaskCalibrateBasic& operator=(const CTaskCalibrateBasic&) = delete;

    // Slot 2: remembers the scanner's edge adjust and sets it neutral; 0.
    int PreTask() override;
    // Slot 3: restores the edge adjust, then selects every resolution and
    // enables all calculations; the first failure, the loop goes on.
    int PostTask() override;
    // Slot 4: result folder (with SaveScans), setup, the calibration run.
    int DoTaskUnsafe() override;
    // Slot 5: an unset speed becomes 5.0 (type 7) or 3.0 in/s, except on
    // scanners of type 3, 8 or 9.
    int ApplyMaxInchPerSecond() override;
    // Slot 8: the detailed report.
    void SaveResultSpecial() override;

    // Prepares the result record and the calibration object.
    int setup();
    // The golden thread sheet at 300 dpi in colour: a 12 x 16 inch window
    // centred on the scanner's width.
    int ScanGoldenThreadSheet(CPicture& picture);
    // The run after setup, the lens correction step.
    int RunCalibration();
    int DoLensCorrectionStep();

    // ---- Report writers ----
    void SaveGainOffsetResult(int useMode, bool grayOnly);
    void SaveLightCurrentResult(int resolution);
    void SavePanchromaticLightCurrentResult(int resolution);
    void SaveCameraPixelRangeResult(int resolution);
    void SaveMaxProfileLevelResult(int resolution, const CResults_BasicCalibration::LevelBlock& levels);
    void SavePatchValueResult(int useMode);
    void SaveLightProfileResult(int useMode);

    // The value of a light-profile counter line: the count aligned behind
    // the key, its share of the divisor and the verdict against the limit.
    static std::string LightProfilePercentValue(const std::string& key, int32_t count, double divisor,
                                                double limit);
    static std::string LightProfileWidthValue(const std::string& key, int32_t count, double widthInch,
                                              double limit);

    // Settings copied by the runner; shared by pointer with the calibration.
    qln::worker::CalibrateBasicParameters m_Settings;
    CResults_BasicCalibration* m_pResults = nullptr;
    CPCAidedBasicCalibration* m_pCalibration = nullptr;
    bool m_bStoreToFlash = false;
    double m_dLimitOffsetProfileClippedPercent = 1.0;
    std::vector<int32_t> m_Resolutions;
    int32_t m_iCameraCount = 0;

    CalibrationRun m_RunCalibration;

private:
    bool EnsureCalibration();
    void Write(const std::string& key, const std::string& value);
    void WriteInt(const std::string& key, int32_t value);
    bool IsCis();
    bool NoGrayChannel();
    bool GainsFromInternalCalibration();
    int Real(int result);
};
