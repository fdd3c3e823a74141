// Every paper wait of the calibration's steps ends its step with its own
// result: a cancel with the user's cancel, a scanner that is gone with the
// library's lost connection, before the step scans, sets a window or writes
// a buffer again (the run's restore then begins at once). Each step is run
// once to count its waits, then once for each wait with the stop placed at
// that wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "BasicCalRig.h"
#include "PaperWaitStops.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/BasicCalibrationThread.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

using qlntest::PaperWaitStop;

struct WaitStep {
    const char* name;
    int type;    // the scanner's type (7: a contact sensor scanner)
    int family;  // 11: a family of the bin calibration
    int state;   // 6: in test mode already
    std::function<int(Calibration&)> run;  // the step; its result
    bool restoresOnCancel = false;         // a cancel writes the values it found back
};

class PaperWaitStopTest : public BasicCalTest {
protected:
    // The step on a fresh object of a scanner as the row has it.
    qlntest::PaperWaitOutcome RunWith(const WaitStep& step, int n, PaperWaitStop how)
    {
        m_scanner.lastRead.erase(kStatusKey);
        m_scanner.reads.erase(kStatusKey);
        m_scanner.lastAsc = 0;
        SetState(step.state);
        SetType(step.type);
        Page(0xC1, 128) = static_cast<uint8_t>(step.family);
        m_s.ClearInquiryPages();
        return qlntest::RunWithPaperWaitStop(
            m_scanner, m_s, n, how,
            [&] {
                Calibration cal(&m_s, 0);
                cal.m_ptrSettings = &m_settings;
                cal.SetOutputFolder(m_root.sub("out"));
                return step.run(cal);
            },
            step.restoresOnCancel);
    }

    qln::worker::CalibrateBasicParameters m_settings;
};

// The whole run with its steps in place: the run's own paper waits.
int WholeRun(Calibration& cal, bool abortInLightLevel)
{
    CalibrationRunSteps steps;
    auto done = [](Calibration&) { return 0; };
    steps.lightLevel = [abortInLightLevel](Calibration& c) {
        c.m_bAbort = abortInLightLevel;
        return 0;
    };
    steps.lightCurrent = done;
    steps.readProfiles = done;
    steps.liveGainOffset = done;
    steps.kPlate = done;
    steps.internalCalibration = done;
    steps.areaScan = done;
    steps.lightProfiles = done;
    steps.carriagePosition = done;
    steps.startStop = [](CCISStartStopCalibration&) { return 0; };
    cal.m_pRunSteps = &steps;
    BasicCalibrationThreadParameter record;
    std::thread thread = StartCalibrationThread(RunPCAidedBasicCalibration, record, &cal, QLN_CALIBRATION_SHEET_2001);
    thread.join();
    cal.m_pRunSteps = nullptr;
    return cal.m_iErrorNo != 0 ? cal.m_iErrorNo : record.m_iResult;
}

int AdjustAndStitch(Calibration& cal)
{
    BasicCalibrationThreadParameter record;
    std::thread thread = StartCalibrationThread(AdjustAndStitchThread, record, &cal, QLN_CALIBRATION_SHEET_2001);
    thread.join();
    return record.m_iResult;
}

const WaitStep kSteps[] = {
    {"Preparation", 2, 17, 4, [](Calibration& c) { return c.PrepareScannerForCalibration(); }},
    {"LightProfilesFromBuffers", 2, 17, 4,
     [](Calibration& c) {
         const int r = c.SetUpBuffers(3);
         return r != 0 ? r : c.SaveBuffersAsLightProfiles();
     }},
    {"AreaScanWindow", 2, 17, 4,
     [](Calibration& c) {
         const int r = c.SetUpBuffers(3);
         return r != 0 ? r : c.SetUpScan(0, 0, 1, 1, 3, 100);
     }},
    {"AreaScanWindowBlackWhite", 2, 17, 4,
     [](Calibration& c) {
         c.m_bAreaScanBlackWhite = true;
         const int r = c.SetUpBuffers(3);
         return r != 0 ? r : c.SetUpScan(0, 0, 1, 1, 3, 100);
     }},
    {"SheetIdentification", 2, 17, 4,
     [](Calibration& c) {
         int32_t kind = 0;
         return c.IdentifySheet_New(&kind);
     }},
    {"LightLevel", 2, 17, 4, [](Calibration& c) { return c.DoLightLevelCalibration(); }},
    {"KPlate", 2, 17, 4, [](Calibration& c) { return c.Detect_K_Plate(); }},
    {"LiveGainOffset", 2, 17, 4, [](Calibration& c) { return c.DoLiveGainOffsetCalibration(); }},
    {"InternalCalibration", 2, 17, 4, [](Calibration& c) { return c.DoInternalBasicCalibration(); }},
    {"InternalCalibrationBinFamily", 2, 11, 4, [](Calibration& c) { return c.DoInternalBasicCalibration(); }, true},
    {"RestoreColorMatrix", 2, 17, 4, [](Calibration& c) { return c.RestoreColorMatrix(); }},
    {"CarriagePosition", 2, 17, 4,
     [](Calibration& c) {
         c.CalibrateA2CarriagePosition();
         return c.m_iErrorNo;
     }},
    {"LensCorrectionPaper", 2, 17, 4,
     [](Calibration& c) {
         c.m_ptrScanner->m_bPaperHandlingOff = true;
         const int r = c.UseLensCorrection();
         c.m_ptrScanner->m_bPaperHandlingOff = false;
         return r;
     }},
    {"BlackWhiteArea", 2, 17, 4, [](Calibration& c) { return c.ScanBlackWhiteArea(); }},
    {"AdjustAndStitch", 2, 17, 4, AdjustAndStitch},
    {"AdjustAndStitchCis", 7, 17, 4, AdjustAndStitch},
    {"AdjustAndStitchAborted", 2, 17, 4,
     [](Calibration& c) {
         c.m_bAbort = true;
         return AdjustAndStitch(c);
     }},
    {"WholeRun", 2, 17, 6, [](Calibration& c) { return WholeRun(c, false); }},
    {"WholeRunAborted", 2, 17, 6, [](Calibration& c) { return WholeRun(c, true); }},
};

TEST_F(PaperWaitStopTest, EveryPaperWaitEndsItsStepWithTheCancelOrTheLostConnection)
{
    for (const WaitStep& step : kSteps)
        qlntest::ExpectEveryPaperWaitStops(
            step.name, [&](int n, PaperWaitStop how) { return RunWith(step, n, how); },
            static_cast<int>(ToQlnResult(120)));
}

}  // namespace
}  // namespace basiccaltest
