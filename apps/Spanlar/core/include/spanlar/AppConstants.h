// The constants every source of the scanning application shares: the
// registry key texts (the settings library's, so reader and writer agree),
// the polling value names, and the names its start-up uses.
#pragma once

#include <cstdint>

#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"

namespace qln::spanlar {

inline constexpr const char* kAppPathsKey = lowlevel::kAppPathsKey;
inline constexpr const char* kRunKey = lowlevel::kRunKey;
inline constexpr const char* kImbrioKey = lowlevel::kImbrioKey;
inline constexpr const char* kQuorlyKey = lowlevel::kQuorlyKey;
inline constexpr const char* kInstalledSystemKey = lowlevel::kProductKey;
inline constexpr const char* kEnergyStarInfoKey = lowlevel::kEnergyStarInfoKey;
inline constexpr const char* kVedEruruInfoKey = lowlevel::kVedEruruInfoKey;
inline constexpr const char* kAppsKey = lowlevel::kAppsKey;
inline constexpr const char* kProductInfoKey = lowlevel::kProductInfoKey;

inline constexpr const char* kScannerTimePollingEnabledName = lowlevel::kScannerTimePollingEnabledName;
inline constexpr const char* kScannerTimePollingIntervalName = lowlevel::kScannerTimePollingIntervalName;
inline constexpr const char* kStatusPollingIntervalName = lowlevel::kStatusPollingIntervalName;

// The name of the single-instance guard when the product has no Name: an
// unnamed guard would let every start be the first, and two instances poll
// the same scanners.
inline constexpr char kDefaultInstanceName[] = "Spanlar";
// The hand-over request of a second start: the running instance shows its
// window from the notification area.
inline constexpr uint32_t kHandOverMessage = 0xC0DE;
inline constexpr int32_t kHandOverWParam = 0;
inline constexpr int32_t kHandOverLParam = 5;
// From the quit request of "/Kill" and "/Restart" to the forced end.
inline constexpr uint32_t kQuitWaitMs = 250;
// The application name desktop notifications carry, and its desktop entry.
inline constexpr char kNotificationAppName[] = "Spanlar";
inline constexpr char kNotificationDesktopFile[] = "Spanlar.desktop";

}  // namespace qln::spanlar
