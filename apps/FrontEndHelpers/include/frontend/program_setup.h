// What every front-end program sets up first thing at start: the installed
// system's registry key texts and the program-wide error text object. The
// front ends read only the product information key through them and make no
// look-ups in the error texts, whose tables stay empty; both are built so the
// shared code that expects them finds them in place.
#pragma once

#include <string>

#include "errors/CQlnWinErrors.h"

namespace qln::frontend {

// The base key of the installed system below HKEY_LOCAL_MACHINE and its
// sub-keys, each a full key text ending in a backslash.
struct InstalledSystemKeys {
    std::string base;            // "Software\Qln\Spanlar\"
    std::string energyStarInfo;  // base + "EnergyStarInfo\"
    std::string vedEruruInfo;    // base + "VedEruruInfo\"
    std::string apps;            // vedEruruInfo + "Apps\"
    std::string productInfo;     // base + "ProductInfo\"
};

// Built on the first call; main calls SetUpProgramTexts before anything else
// so that happens at start.
const InstalledSystemKeys& GetInstalledSystemKeys();
// The program's one error text object, built with both tables empty.
CQlnWinErrors& GetProgramErrorTexts();

void SetUpProgramTexts();

}  // namespace qln::frontend
