// The installed system's registry layout as the test suite sees it: one
// implementation with the scanner library (lowlevel/settings), whose readers
// and writers these are.
#pragma once
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"

namespace qln::environment {

using lowlevel::kAppPathsKey;
using lowlevel::kAppsKey;
using lowlevel::kEnergyStarInfoKey;
using lowlevel::kEnergyStarInfoSubKey;
using lowlevel::kImbrioExeName;
using lowlevel::kImbrioKey;
using lowlevel::kProductInfoKey;
using lowlevel::kProductInfoSubKey;
using lowlevel::kProductKey;
using lowlevel::kQuorlyExeName;
using lowlevel::kQuorlyKey;
using lowlevel::kRemoteScanServerExeName;
using lowlevel::kRemoteScanServerProgramName;
using lowlevel::kRemoteScanServerRunValueName;
using lowlevel::kRunKey;
using lowlevel::kScannerTimePollingEnabledName;
using lowlevel::kScannerTimePollingIntervalName;
using lowlevel::kScanningAppExeName;
using lowlevel::kStatusPollingIntervalName;
using lowlevel::kVedEruruInfoKey;

using lowlevel::AppEntry;
using lowlevel::ButtonEventCommands;
using lowlevel::InstalledProductInfo;
using lowlevel::PollingSettings;

using lowlevel::DeleteEnergyStarInfo;
using lowlevel::EnableRemoteScanServerAutoStart;
using lowlevel::GetInstalledProductInfo;
using lowlevel::GetRemoteScanServerExePath;
using lowlevel::GetScanningAppExePath;
using lowlevel::IsRemoteScanServerAutoStart;
using lowlevel::ReadAppEntries;
using lowlevel::ReadButtonEventCommands;
using lowlevel::ReadLWT;
using lowlevel::ReadPollingSettings;
using lowlevel::ReadServiceID;
using lowlevel::RemoveRemoteScanServerAutoStart;
using lowlevel::SetRemoteScanServerAutoStart;
using lowlevel::WriteButtonEventCommands;
using lowlevel::WriteLWT;
using lowlevel::WriteServiceID;

}  // namespace qln::environment
