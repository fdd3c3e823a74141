#include "spanlar/ErrorReport.h"

#include <mutex>

#include "frontend/error_log.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"

namespace qln::spanlar {

using namespace errors;

namespace {

struct ReportTexts {
    std::mutex lock;
    std::string productName, version, fileVersion;
};
ReportTexts& Texts() {
    static ReportTexts texts;
    return texts;
}

op::Buttons ButtonsOf(unsigned style) {
    switch (style & 0xFu) {
    case kBoxOkCancel: return op::Buttons::OkCancel;
    case kBoxAbortRetryIgnore: return op::Buttons::AbortRetryIgnore;
    case kBoxYesNoCancel: return op::Buttons::YesNoCancel;
    case kBoxYesNo: return op::Buttons::YesNo;
    case kBoxRetryCancel: return op::Buttons::RetryCancel;
    default: return op::Buttons::Ok;
    }
}

// Without a person to answer, the box's first button stands.
op::Answer DefaultOf(op::Buttons buttons) {
    switch (buttons) {
    case op::Buttons::AbortRetryIgnore: return op::Answer::Abort;
    case op::Buttons::YesNoCancel:
    case op::Buttons::YesNo: return op::Answer::Yes;
    case op::Buttons::RetryCancel: return op::Answer::Retry;
    default: return op::Answer::Ok;
    }
}

op::Icon IconOf(unsigned style) {
    switch (style & 0xF0u) {
    case kBoxIconError: return op::Icon::Error;
    case kBoxIconWarning: return op::Icon::Warning;
    default: return op::Icon::Information;  // also the question mark
    }
}

int AnswerValue(op::Answer answer) {
    switch (answer) {
    case op::Answer::Ok: return kAnswerOk;
    case op::Answer::Cancel: return kAnswerCancel;
    case op::Answer::Abort: return kAnswerAbort;
    case op::Answer::Retry: return kAnswerRetry;
    case op::Answer::Ignore: return kAnswerIgnore;
    case op::Answer::Yes: return kAnswerYes;
    case op::Answer::No: return kAnswerNo;
    }
    return kAnswerNone;
}

}  // namespace

std::string FormatErrorText(QlnResult code, const std::string& text) {
    const int module = ModuleOf(code);
    const int category = CategoryOf(code);
    std::string out = std::to_string(module) + "-" + std::to_string(NumberOf(code)) + "\n";
    out += module >= 50 && (category == 1 || category == 2) ? std::string(kSupportText) : text;
    return out;
}

int ReportError(QlnResult code, const std::string& text, unsigned style, bool show) {
    const std::string report = FormatErrorText(code, text);
    const std::string product = GetErrorReportProductName();
    try {
        const std::filesystem::path log = lowlevel::GetErrorLogFilePath(lowlevel::GetInstalledProductInfo().oemType);
        if (const int rc = frontend::AppendErrorLogEntry(code, product, GetErrorReportVersion(),
                                                         GetErrorReportFileVersion(), report, log))
            CoreLog("Cannot append to the error log " + log.string() + " (" + std::to_string(rc) + ")");
    } catch (const std::exception& e) {
        // No folder for the log: the error is still shown when asked.
        CoreLog(std::string("No folder for the error log: ") + e.what());
    }
    if (!show)
        return kAnswerNone;
    op::Prompt prompt;
    prompt.caption = product.empty() ? std::string("Spanlar") : product;
    prompt.text = report;
    prompt.buttons = ButtonsOf(style);
    prompt.defaultAnswer = DefaultOf(prompt.buttons);
    prompt.icon = IconOf(style);
    return AnswerValue(op::Ask(prompt));
}

void SetErrorReportTexts(std::string productName, std::string version, std::string fileVersion) {
    ReportTexts& t = Texts();
    std::lock_guard<std::mutex> lock(t.lock);
    t.productName = std::move(productName);
    t.version = std::move(version);
    t.fileVersion = std::move(fileVersion);
}

std::string GetErrorReportProductName() {
    ReportTexts& t = Texts();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.productName;
}

std::string GetErrorReportVersion() {
    ReportTexts& t = Texts();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.version;
}

std::string GetErrorReportFileVersion() {
    ReportTexts& t = Texts();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.fileVersion;
}

void ClearErrorReportTables() { AppErrorStore().Clear(); }

}  // namespace qln::spanlar
