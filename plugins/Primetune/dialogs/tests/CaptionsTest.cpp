// Every caption of the Primetune dialogs fits its control at the dialogs'
// font (the font that stands in for it here).
#include <functional>
#include <memory>

#include "CaptionFit.h"
#include "DialogRig.h"
#include "primetune/dialogs/AnalogGainOffset.h"
#include "primetune/dialogs/CalibrationDataDialogs.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"

namespace {

using namespace primetune;
using primetunetest::DialogRig;

// Adds nothing of its own; the dialogs need the base's scanner and error recorder.
class CaptionsTest : public DialogRig {};

TEST_F(CaptionsTest, EveryDialogsCaptionsFitTheirControls)
{
    auto calibration = std::make_unique<CPCAidedBasicCalibration>(&m_s, 1);
    // Holds functions, not dialogs, so each dialog is built in its turn and destroyed before the
    // next one. The calibration is declared first because two of the dialogs get a bare pointer to
    // it. A new dialog needs an entry here to be checked.
    const std::pair<const char*, std::function<std::unique_ptr<QDialog>()>> dialogs[] = {
        {"analog gain offset", [&] { return std::make_unique<CAnalogGainOffset_Dialog>(nullptr, Recorder()); }},
        {"check colour", [&] { return std::make_unique<C593_CheckColor_Dialog>(nullptr, Recorder()); }},
        {"save load", [] { return std::make_unique<C593_SaveLoadCalibrationData_Dialog>(); }},
        {"basic calibration",
         [&] { return std::make_unique<CPCAidedBasicCalibration_Dialog>(nullptr, calibration.get()); }},
        {"593 basic calibration",
         [&] { return std::make_unique<C593_PCAidedBasicCalibration_Dialog>(nullptr, calibration.get()); }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        const std::unique_ptr<QDialog> d = make();
        // Collects all the clipped captions of a dialog, so one failure lists them together under
        // the name given to the trace.
        std::string all;
        for (const std::string& line : qlntest::ClippedCaptions(*d))
            all += line + "\n";
        EXPECT_TRUE(all.empty()) << all;
    }
}

}  // namespace
