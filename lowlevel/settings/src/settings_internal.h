// Internals shared by the settings sources and their tests.
#pragma once

namespace qln::lowlevel::internal {

// Forgets every process-wide value (product record, application path, data
// paths, Settings.ini path) so a test can read another registry or root in the
// same process. Not for use while other threads use the settings layer.
void ResetSettingsCachesForTesting();

void ResetInstalledProductCache();
void ResetDataFolderCache();
void ResetRegistryLayoutCache();
void ResetSettingsIniCache();

}  // namespace qln::lowlevel::internal
