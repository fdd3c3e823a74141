// The test plug-in of the service's tests: three items whose titles cover the
// name forms, each writing what it was asked to do, with the caption, log-file
// and ini-file texts the service published, into the file named by
// QLN_SERVICE_ITEM_RECORD. Run returns QLN_SERVICE_ITEM_RESULT (a number,
// 0 when unset); with QLN_SERVICE_ITEM_WAITS_FOR_CANCEL set it first waits
// (at most 20 s) for a cancel of the process and, when one came, returns
// 120 of the suite's table ("User cancelled").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "plugins/BaseTestItem.h"

namespace {

void Record(const std::string& line)
{
    const char* path = std::getenv("QLN_SERVICE_ITEM_RECORD");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

std::string Text(const char* p) { return p != nullptr ? p : "(null)"; }


QlnResult ScriptedResult()
{
    if (std::getenv("QLN_SERVICE_ITEM_WAITS_FOR_CANCEL") != nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!CCancel::IsCancelRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Record("cancelled");
            return ToQlnResult(120);
        }
        Record("not cancelled");
    }
    const char* result = std::getenv("QLN_SERVICE_ITEM_RESULT");
    return result != nullptr ? static_cast<QlnResult>(std::strtoul(result, nullptr, 0)) : 0u;
}

class RecordingItem : public BaseTestItem {
public:
    RecordingItem(const char* title, bool direct) : m_title(title), m_direct(direct) {}
    std::string* GetName() override { return new std::string(m_title); }
    QlnResult Run(int scannerHandle) override
    {
        Record("Run " + m_title + " handle=" + std::to_string(scannerHandle) +
               " caption=" + Text(CCaption::GetGlobalCaptionPointer()) +
               " log=" + Text(CCaption::GetGlobalLogFilePointer()) + " ini=" + Text(CCaption::GetGlobalIniFilePointer()));
        return ScriptedResult();
    }
    QlnResult RunDirect(int scannerHandle) override
    {
        Record("RunDirect " + m_title + " handle=" + std::to_string(scannerHandle));
        return m_direct ? 0u : kNoRunDirect;
    }

private:
    std::string m_title;
    bool m_direct;
};

}  // namespace

extern "C" CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    list->AddTail(std::make_unique<RecordingItem>("F35. Measure Calibration Sheet", false));
    list->AddTail(std::make_unique<RecordingItem>("12. Check Lamps", false));
    list->AddTail(std::make_unique<RecordingItem>("A2. Align Cameras", false));
    return list;
}
