#include "optotune/oscilloscope/ScanLoopSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include "errors/ErrorTextClient.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

bool PumpLoopEvents()
{
    QCoreApplication::processEvents();
    return QCoreApplication::closingDown();
}

void ReportScannerResult(CScanner& scanner, int code, const char* caption)
{
    if (code != 0)
        ReportErrorCode(static_cast<QlnResult>(code), scanner.GetHandle(), caption);
}

std::string CallerText(const char* function, const char* file, int line)
{
    char text[320];
    std::snprintf(text, sizeof text, "%s (%s line %d)", function, file, line);
    return text;
}

std::string CorrectionWaitText(int passes)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s\n%d.%d%d", OscString(633).c_str(), passes / 600, (passes % 600) / 100,
                  (passes % 600) / 10 % 10);
    return text;
}

void SetWaitBoxText(std::unique_ptr<CWait_Dialog>& waitBox, const std::string& text)
{
    if (waitBox) {
        waitBox->m_strText = text;
        waitBox->OnInitDialog();
    }
}

int RunScannerCorrection(ScannerThreadParameter& parameter, std::thread& thread, CScanner& scanner,
                         const std::function<void()>& pump, const std::function<void(const std::string&)>& waitText)
{
    if (thread.joinable())
        thread.join();
    parameter = ScannerThreadParameter{};
    parameter.scanner = &scanner;
    parameter.handle = scanner.GetHandle();
    CScanner::MarkThreadRunning(parameter);
    thread = std::thread(&CScanner::AdjustAndStitchThreadBody, &parameter);
    int count = 0;
    while (CScanner::IsThreadRunning(parameter)) {
        plat::SleepMs(100);
        pump();
        ++count;
        if (count % 10 == 0)
            waitText(CorrectionWaitText(count));
    }
    thread.join();
    return parameter.result;
}

const uint8_t* CurveOf(std::vector<uint8_t>& store, const std::vector<uint8_t>& line, int length)
{
    if (length <= 0 || line.empty())
        return nullptr;
    if (line.size() >= static_cast<size_t>(length))
        return line.data();
    store.assign(static_cast<size_t>(length), 0);
    std::copy(line.begin(), line.end(), store.begin());
    return store.data();
}

void QuickCorrectionStep(CContScan& scan)
{
    if (scan.m_iBackgroundCount < 0)
        return;
    if (scan.m_iBackgroundCount < scan.m_iBackgroundLines)
        scan.AddBackgroundLine();
    else
        scan.ApplyBackground();
}

}  // namespace qln::optotune
