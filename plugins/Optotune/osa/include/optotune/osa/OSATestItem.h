// The optical stitch adjustment item "11. Oscil. Stitch and Align": it shows
// COSADialog on the host's scanner. It is not in the plug-in's item list;
// code of the plug-in and the tests reach it directly.
#pragma once
#include <functional>
#include <string>

#include "plugins/BaseTestItem.h"

class CScanner;

namespace optotune {

class COSADialog;

// String 690 of the plug-in.
inline constexpr char kOsaTestName[] = "11. Oscil. Stitch and Align";

class COSA_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    // Shows the dialog on a scanner attached to the handle; always 0.
    QlnResult Run(int scannerHandle) override;

    // Tests: shows the dialog in place of its modal run (empty: exec).
    using DialogRunner = std::function<void(COSADialog&, CScanner&)>;
    static void SetDialogRunnerForTesting(DialogRunner runner);
};

}  // namespace optotune
