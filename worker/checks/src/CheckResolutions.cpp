/*
 * Looks up the scanner's mode index for a resolution, and runs the same lookup over a whole list,
 * which is refused at the first entry the scanner does not offer.
 */
#include "checks/CheckResolutions.h"

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace qln::checks {

namespace {

int Refuse(int dpi)
{
    Log_Msg_Int("ERROR: Invalid dpi, must match a supported dpi mode. Listed dpi", dpi);
    return static_cast<int>(ToQlnResult(kErrorInvalidDpi));
}

}  // namespace

int FindResolutionModeIndex(CScanner& scanner, int dpi, int& index)
{
    // Set before the tests, so a refused resolution leaves -1 here and not an index from an
    // earlier call.
    index = -1;
    int found = -1;
    // A single-mode scanner's only mode is its current resolution; the
    // scanner never selects another one there (WriteDpiMode does nothing).
    if (dpi <= 0 || scanner.FindDpiModeIndex(dpi, &found) != 0 || found < 0 || found >= kResolutionRecords)
        return Refuse(dpi);
    index = found;
    return 0;
}

int CheckResolutionList(CScanner& scanner, std::span<const int> list, std::size_t maxCount)
{
    // A list that is too long is refused before the scanner is asked; an empty one passes.
    if (list.size() > maxCount) {
        Log_Msg_Int("ERROR: Invalid dpi, must match a supported dpi mode. Listed resolutions",
                    static_cast<int>(list.size()));
        return static_cast<int>(ToQlnResult(kErrorInvalidDpi));
    }
    for (const int dpi : list) {
        int index = -1;
        if (const int result = FindResolutionModeIndex(scanner, dpi, index); result != 0)
            return result;
    }
    return 0;
}

}  // namespace qln::checks
