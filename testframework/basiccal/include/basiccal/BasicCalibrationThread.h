// The PC-aided basic calibration run and the short jobs that the basic
// calibration dialogs run beside it (sheet identification, profile restore,
// flash save, adjust and stitch). Each entry takes the same parameter record,
// writes its results into it and clears the record's running flag as its last
// action, on every way out. The dialogs start an entry on a std::thread of
// their own (StartCalibrationThread) and wait until the flag drops; the
// worker's basic calibration task calls the run directly on its own thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

class CPCAidedBasicCalibration;
class CCISStartStopCalibration;

// Kinds of calibration sheet: the run's input, the identification's output.
enum CalibrationSheetKind : int32_t {
    QLN_CALIBRATION_SHEET_UNDEFINED = 0,
    QLN_CALIBRATION_SHEET_WHITE = 1,
    QLN_CALIBRATION_SHEET_2001 = 2,
    QLN_CALIBRATION_SHEET_MANUAL = 3,
};

// "QLN_CALIBRATION_SHEET_UNDEFINED" ... "QLN_CALIBRATION_SHEET_MANUAL"; null
// for any other value.
const char* CalibrationSheetKindName(int32_t kind);

// The step at which the run or an entry failed (m_iFailedStep).
enum CalibrationFailedStep : int32_t {
    kFailedStepNone = 0,
    kFailedStepReadProfiles = 1,
    kFailedStepIdentifySheet = 2,
    // Light level, light current, live gain/offset, K-plate detection,
    // internal basic calibration.
    kFailedStepBeforeAreaScan = 3,
    kFailedStepAreaScan = 4,
    kFailedStepBackground = 5,
    kFailedStepLightProfiles = 6,
    kFailedStepRestoreProfiles = 7,
    kFailedStepAdjustAndStitch = 8,
    kFailedStepFlashSave = 9,
    kFailedStepStartStop = 10,
};

// The record the starter owns and keeps alive until m_bRunning drops.
struct BasicCalibrationThreadParameter {
    // Not owned.
    CPCAidedBasicCalibration* m_pCalibration = nullptr;
    // Set by the starter before the thread starts; cleared by the entry.
    std::atomic<bool> m_bRunning{false};
    // Not read.
    bool m_bReserved = false;
    int32_t m_iFailedStep = 0;
    int32_t m_iSheetType = QLN_CALIBRATION_SHEET_UNDEFINED;
    // Result of the last step: a result code or a scanner return code.
    int32_t m_iResult = 0;
};

using CalibrationThreadEntry = uint32_t (*)(BasicCalibrationThreadParameter* record);

// The calibration run: 0 when it ended through its ordinary end (success,
// abort, or a failing step reported through the record), else the code of
// an early exit (also in the object's m_iErrorNo).
uint32_t RunPCAidedBasicCalibration(BasicCalibrationThreadParameter* record);
// The four entries of the dialogs; each returns 0.
uint32_t IdentifySheetThread(BasicCalibrationThreadParameter* record);
uint32_t RestoreAllProfilesToScannerThread(BasicCalibrationThreadParameter* record);
uint32_t SaveCalibrationValuesToFlashThread(BasicCalibrationThreadParameter* record);
uint32_t AdjustAndStitchThread(BasicCalibrationThreadParameter* record);

// Fills the record as a starter does (calibration, running, reserved false,
// failed step 0, the sheet kind, result 0) and starts the entry on a thread
// of its own. The caller joins the thread (or waits on m_bRunning first).
std::thread StartCalibrationThread(CalibrationThreadEntry entry, BasicCalibrationThreadParameter& record,
                                   CPCAidedBasicCalibration* calibration, int32_t sheetKind);

// The flash label of a calibration made at the given local time:
// "d/M-yyyy_HH:mm:ss".
std::string FlashSaveLabel(const std::tm& at);

// The steps the run chains. An empty entry runs the calibration object's own
// step; a test puts scripted stand-ins in their place to drive exact paths.
struct CalibrationRunSteps {
    using Step = std::function<int(CPCAidedBasicCalibration&)>;
    Step lightLevel;
    Step lightCurrent;
    Step readProfiles;
    Step liveGainOffset;
    Step kPlate;
    Step internalCalibration;
    // The start/stop calibration's run on the prepared object.
    std::function<int(CCISStartStopCalibration&)> startStop;
    Step areaScan;
    Step lightProfiles;
    Step carriagePosition;
};
