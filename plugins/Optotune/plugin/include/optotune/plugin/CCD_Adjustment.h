// The plug-in's one test item, "9. Camera Adjustment". Run takes over the
// host's open scanner (or opens the first one itself), opens the
// oscilloscope dialog of the scanner's kind (A2, main, older) with the host's
// records and returns the result code, with the A2 scan-width limits checked
// afterwards. RunDirect opens the A2 dialog on A2 scanners and the 593
// oscilloscope dialog on every other one, then refeeds the paper.
//
// The dialogs live on the Qt application's thread; the item reaches it from
// whichever thread runs it (a worker's runner thread runs it as its proxy
// task). A dialog whose scan loop this build does not hold is not shown: the
// item logs why and refuses.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

class CScanner;

namespace qln::worker {
struct A2LightPathParamRecord;
struct CameraAdjustmentParamRecord;
}  // namespace qln::worker

namespace qln::optotune {

class COscilloscope_Dialog;

inline constexpr int kCameraAdjustmentTitleString = 631;
inline constexpr char kNoScannerFoundText[] = "No Vardo/VardoX scanner found";
// Error numbers: A2 results outside their limits; no Qt application, or no
// dialog to show.
inline constexpr int kSwuOutsideLimits = 1101;
inline constexpr int kNoDialogError = 1276;

enum class OscilloscopeKind { A2, Main, Older, Direct593 };
const char* OscilloscopeKindName(OscilloscopeKind kind);
// The dialog of Run: A2 for types 3, 8 and 9, the main dialog for software
// scanners (inquiry page 193 byte 124 bit 0), the older one otherwise.
OscilloscopeKind RunDialogKind(CScanner& scanner);
// The dialog of RunDirect: A2 for types 3, 8 and 9, else the 593 dialog.
OscilloscopeKind DirectDialogKind(CScanner& scanner);

// What the dialog of one run is given.
struct OscilloscopeRun {
    OscilloscopeKind kind = OscilloscopeKind::Main;
    CScanner* scanner = nullptr;
    // The host's records (null when it gave none); RunDirect gives none.
    qln::worker::CameraAdjustmentParamRecord* settings = nullptr;
    void* hostObject = nullptr;
    void* hostData = nullptr;
    // The item's result variable (the A2 and older dialogs write into it).
    QlnResult* result = nullptr;
    // The item opened the scanner itself (Run with -1).
    bool scannerOpenedByItem = false;
};
// Shows the dialog of the run modally on the application's thread and
// returns the main dialog's result code (the others leave theirs in
// *result and return it).
using OscilloscopeDialogRunner = std::function<QlnResult(OscilloscopeRun&)>;
// Tests set a runner of their own; empty restores the item's.
void SetOscilloscopeDialogRunner(OscilloscopeDialogRunner runner);

// The main dialog's settings before it is shown: the host's record, or one
// of its own, whose standalone-run flag is set when the item opened the
// scanner itself.
void PrepareMainDialog(COscilloscope_Dialog& dialog, qln::worker::CameraAdjustmentParamRecord* settings,
                       bool scannerOpenedByItem);

// The first two doubles of the host's A2 result record: the scan-width
// deviation and the scan-width centring offset of the stitch wires.
struct A2SwuResults {
    double deviation = -1e9;
    double centring = -1e9;
};
A2SwuResults ReadA2SwuResults(const void* hostData);
// Replaces the result by error 1101 when a measured value (above -1e9)
// lies outside [-limit, +limit]; nothing without both host records.
QlnResult CheckA2Limits(QlnResult result, const qln::worker::A2LightPathParamRecord* settings,
                        const void* hostData);

class CCD_Adjustment : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override;
};

// The entry's item; null when it cannot be allocated.
std::unique_ptr<BaseTestItem> MakeCameraAdjustmentItem();

}  // namespace qln::optotune
