// The plug-in's one test item, "11. Stitching and Vertical Alignment". Run
// takes the host's open scanner: family 5 goes to the 593 stitching (as
// RunDirect), every other scanner to the stitch area selection after a TEST
// UNIT READY that finds it ready or without paper. RunDirect runs the 593
// stitching on any scanner and returns 0, so a host never falls back to Run.
// The dialogs run on the host's Qt application thread; without one (and
// without a display for the plug-in's own GUI thread) Run ends with 1276 and
// RunDirect with 0, each after the log line.
#pragma once
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace stitch {

inline constexpr const char* kStitchTestTitle = "11. Stitching and Vertical Alignment";
// The selection dialog's number of cameras comes from page 0xC1 byte 19.
inline constexpr int kCameraCountByte = 19;

// Tests run a made dialog (area selection or 593) through this instead of
// its modal loop; empty: the modal loop.
using DialogRunner = std::function<int(QDialog&)>;
void SetDialogRunnerForTesting(DialogRunner runner);

class Stitch_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override;
};

std::unique_ptr<BaseTestItem> MakeStitchItem();

}  // namespace stitch
