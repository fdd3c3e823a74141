// "12. Adjust Y-Axis Scaling": reads the scanner's scaling corrections,
// shows them in percent and writes them back on OK.
#pragma once
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace feedscale {

class Feedscale_Scaling : public BaseTestItem {
public:
    std::string* GetName() override;
    // Family group 2: the manual X/Y dialog; others: the first calibration
    // Y value of buffer 0 in dialog 155. Always 0.
    QlnResult Run(int scannerHandle) override;
    // The calibration Y and X values in the dialog with the keyboard.
    // Always 0 (never the "no direct run" answer).
    QlnResult RunDirect(int scannerHandle) override;
};

std::unique_ptr<CTestItemList> MakeFeedscaleItems();

}  // namespace feedscale
