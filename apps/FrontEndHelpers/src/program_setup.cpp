/*
 * Builds the registry key texts and the error text object as function-local statics, so both are
 * made once, on first use, and stay valid until the process ends; SetUpProgramTexts touches both
 * to have that done at start.
 */
#include "frontend/program_setup.h"

#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"

namespace qln::frontend {

const InstalledSystemKeys& GetInstalledSystemKeys() {
    static const InstalledSystemKeys keys = [] {
        InstalledSystemKeys k;
        k.base = lowlevel::kProductKey;
        k.energyStarInfo = k.base + lowlevel::kEnergyStarInfoSubKey;
        k.vedEruruInfo = k.base + "VedEruruInfo\\";
        k.apps = k.vedEruruInfo + "Apps\\";
        k.productInfo = k.base + lowlevel::kProductInfoSubKey;
        return k;
    }();
    return keys;
}

CQlnWinErrors& GetProgramErrorTexts() {
    static CQlnWinErrors texts;
    return texts;
}

void SetUpProgramTexts() {
    (void)GetInstalledSystemKeys();
    (void)GetProgramErrorTexts();
}

}  // namespace qln::frontend
