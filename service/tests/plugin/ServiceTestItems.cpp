// The test plug-in of the service's tests: three items whose titles cover the
// name forms, each writing what it was asked to do, with the caption, log-file
// and ini-file texts the service published, into the file named by
// QLN_SERVICE_ITEM_RECORD.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Sharedstate/RunFlags.h"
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

class RecordingItem : public BaseTestItem {
public:
    RecordingItem(const char* title, bool direct) : m_title(title), m_direct(direct) {}
    std::string* GetName() override { return new std::string(m_title); }
    QlnResult Run(int scannerHandle) override
    {
        Record("Run " + m_title + " handle=" + std::to_string(scannerHandle) +
               " caption=" + Text(CCaption::GetGlobalCaptionPointer()) +
               " log=" + Text(CCaption::GetGlobalLogFilePointer()) + " ini=" + Text(CCaption::GetGlobalIniFilePointer()));
        return 0;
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
