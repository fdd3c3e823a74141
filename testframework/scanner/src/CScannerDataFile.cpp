// The data-file location of the test items' open and save dialogs: the
// folder depends on the scanner's generation through the legacy fixed-path
// settings, which is why it lives on the wrapper.
#include "scanner/CScanner.h"

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"

namespace {

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

bool CScanner::MakeDataFileLocation(const std::string& extension, const std::string& baseName, std::string& fileName,
                                    std::string& folder, const char* subFolder, bool makeUnique,
                                    bool fixedPathFileFromProgramFolder, bool useFixedPath)
{
    const int generation = GetGeneration();

    bool use = false;
    std::string fixedPath;
    std::string lastChassisNo;
    if (fixedPathFileFromProgramFolder) {
        std::string program;
        // Only the file beside the program counts here; without a known
        // program folder the search must not stand in for it.
        if (GetProgramPath(program))
            ReadFixedPathFile(use, fixedPath, lastChassisNo, generation, program);
    } else {
        ReadFixedPathFile(use, fixedPath, lastChassisNo, generation);
    }

    bool located = true;
    if (useFixedPath && use) {
        folder = fixedPath + lastChassisNo + "/";
    } else if (folder.empty()) {
        // An empty folder would put the file wherever the process happens to
        // stand; tell the caller instead.
        located = GetProgramPath(folder);
    }

    if (subFolder) {
        folder += subFolder;
        if (!EndsWithSeparator(folder))
            folder += '/';
    }

    fileName = baseName + "." + extension;
    if (makeUnique && located)
        MakeUniqueFileName(folder, fileName);
    return located;
}
