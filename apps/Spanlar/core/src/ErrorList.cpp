// The error-list report of "/ErrorList": the application's messages and
// every message of the scanner library, grouped by module.
#include <array>
#include <system_error>

#include "binding/ScanFwd.h"
#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"
#include "frontend/product_info.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"

namespace qln::spanlar {

namespace {
constexpr int kLibraryTextSize = 1024;
// The library has some 700 messages; one that never answers 0 must not
// keep the report going for ever.
constexpr int kMostLibraryMessages = 1 << 16;
}  // namespace

std::filesystem::path ErrorListPath() {
    try {
        const std::filesystem::path& folder = frontend::GetProductDataFolder();
        if (folder.empty())
            return {};
        return folder / "errorlist.txt";
    } catch (const std::exception& e) {
        CoreLog(std::string("No data folder for the error list: ") + e.what());
        return {};
    }
}

bool WriteErrorListFile(const std::filesystem::path& path) {
    if (path.empty()) {
        CoreLog("The error list is not written: no data folder");
        return false;
    }
    CQlnWinErrors list;
    std::u16string text;
    for (QlnResult code = GetNextResultCode(text, true, true); code != 0;
         code = GetNextResultCode(text, false, true))
        list.AddErrorText(code, text);

    std::array<char, kLibraryTextSize> buffer{};
    int count = 0;
    for (QlnResult code = ScanFwd_GetErrorNextErrorMessage(buffer.data(), kLibraryTextSize, 1, 1); code != 0;
         code = ScanFwd_GetErrorNextErrorMessage(buffer.data(), kLibraryTextSize, 0, 1)) {
        buffer.back() = 0;  // a library that fills the buffer to the end
        list.AddErrorText(code, errors::Utf8ToUtf16(buffer.data()));  // other modules are not kept
        buffer.fill(0);
        if (++count == kMostLibraryMessages) {
            CoreLog("The scanner library's message list does not end; the error list stops after " +
                    std::to_string(count) + " messages");
            break;
        }
    }

    const std::u16string product = errors::Utf8ToUtf16(GetErrorReportProductName());
    const std::u16string version = errors::Utf8ToUtf16(frontend::GetProductInfo().version);
    const std::u16string fileVersion = errors::Utf8ToUtf16(GetErrorReportFileVersion());
    if (!WriteErrorListReport(path, list, product, version, fileVersion, false)) {
        CoreLog("Cannot write the error list " + path.string());
        return false;
    }
    return true;
}

bool WriteSpanlarErrorList() { return WriteErrorListFile(ErrorListPath()); }

}  // namespace qln::spanlar
