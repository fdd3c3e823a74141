// A plug-in built by the tests in place of the camera adjustment plug-in.
// Its items are named by CAMPROOF_TEST_ITEMS ("|" between names, in list
// order); the one named by CAMPROOF_TEST_THROW throws from Run. Every
// construction, name, run and destruction, and the library's unload, is
// appended as a line to the file CAMPROOF_TEST_RECORD.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "plugins/BaseTestItem.h"

namespace {

void Record(const std::string& line)
{
    const char* path = std::getenv("CAMPROOF_TEST_RECORD");
    if (path == nullptr)
        return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

class RecordingItem : public BaseTestItem {
public:
    explicit RecordingItem(std::string name) : m_name(std::move(name)) { Record("new " + m_name); }
    ~RecordingItem() override { Record("delete " + m_name); }
    std::string* GetName() override
    {
        Record("name " + m_name);
        return new std::string(m_name);
    }
    QlnResult Run(int scannerHandle) override
    {
        Record("run " + m_name + " " + std::to_string(scannerHandle));
        if (m_name == Env("CAMPROOF_TEST_THROW"))
            throw std::runtime_error("camera adjustment failed");
        return 7;
    }
    QlnResult RunDirect(int scannerHandle) override
    {
        Record("rundirect " + m_name + " " + std::to_string(scannerHandle));
        return 8;
    }

private:
    std::string m_name;
};

struct UnloadMark {
    ~UnloadMark() { Record("unload"); }
} g_unload;

}  // namespace

extern "C" CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    const std::string names = Env("CAMPROOF_TEST_ITEMS");
    std::size_t begin = 0;
    while (begin <= names.size() && !names.empty()) {
        const std::size_t end = names.find('|', begin);
        list->AddTail(std::make_unique<RecordingItem>(names.substr(begin, end - begin)));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return list;
}
