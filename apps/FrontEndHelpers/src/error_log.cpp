/*
 * Writes error entries to a log file through AppendErrorToLog, turning the UTF-8 texts into UTF-16
 * on the way. The application name and the two versions are kept for the whole process by
 * SetErrorLogApplicationTexts, which has to run before the first report, since earlier entries
 * carry empty texts. The shorter ReportErrorToLog finds the log file from the installed OEM type
 * and calls the longer one, which adds the kept texts.
 */
#include "frontend/error_log.h"

#include <exception>

#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/folders.h"

namespace qln::frontend {

namespace {
struct ApplicationTexts {
    std::string name, productVersion, programVersion;
};
// Built on first use, so a report made during static initialisation finds a valid object. Access
// takes no lock: set the texts before other threads report.
ApplicationTexts& Texts() {
    static ApplicationTexts texts;
    return texts;
}
}  // namespace

void SetErrorLogApplicationTexts(std::string applicationName, std::string productVersion,
                                 std::string programVersion) {
    Texts() = {std::move(applicationName), std::move(productVersion), std::move(programVersion)};
}

std::filesystem::path GetCompanyFolderOrProgramFolder(int oemType) {
    return lowlevel::GetCommonAppDataCompanyFolder(oemType, true);
}

std::filesystem::path GetErrorLogFilePath(int oemType, const std::filesystem::path& companyFolder,
                                          const std::filesystem::path& dataRoot) {
    return lowlevel::ErrorLogFilePathFor(oemType, companyFolder, dataRoot);
}

int AppendErrorLogEntry(uint32_t code, const std::string& applicationName, const std::string& productVersion,
                        const std::string& programVersion, const std::string& message,
                        const std::filesystem::path& logFile) {
    using errors::Utf8ToUtf16;
    return AppendErrorToLog(code, Utf8ToUtf16(applicationName), Utf8ToUtf16(productVersion),
                            Utf8ToUtf16(programVersion), Utf8ToUtf16(message), Utf8ToUtf16(logFile.string()));
}

void ReportErrorToLog(uint32_t code, const std::string& message, const std::filesystem::path& logFile) {
    const ApplicationTexts& t = Texts();
    (void)AppendErrorLogEntry(code, t.name, t.productVersion, t.programVersion, message, logFile);
}

void ReportErrorToLog(uint32_t code, const std::string& message) {
    // The append is inside the try as well, so a standard exception from the conversion or the
    // write does not reach a caller that is already handling an error.
    try {
        // Brands 2 and 5 keep their log in the fixed System folder; no company
        // folder is made for them.
        ReportErrorToLog(code, message, lowlevel::GetErrorLogFilePath(lowlevel::GetInstalledProductInfo().oemType));
    } catch (const std::exception&) {
        // No folder for the log: the entry is dropped.
    }
}

}  // namespace qln::frontend
