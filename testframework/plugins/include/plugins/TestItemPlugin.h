// The host side of a test plug-in: loads it by absolute path, takes its item
// list, names and runs items by the rules every host keeps, and frees items,
// list and library in that order (also when a run throws).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "plugins/BaseTestItem.h"

namespace plat {
class Module;
}

// The plug-in file of a plain file name as the program files give it: a
// "X.dll" is "libX.so" in the program folder (plat::ProgramFolder()), any
// other plain name is taken as it is there. Empty for a name that is not a
// plain file name (empty, ".", "..", or holding a separator), which is never
// looked for anywhere. Hosts and plug-ins find the libraries they load by it.
std::string PluginFilePath(const std::string& fileName);

class CTestItemPlugin {
public:
    CTestItemPlugin() = default;
    ~CTestItemPlugin();
    CTestItemPlugin(const CTestItemPlugin&) = delete;
    CTestItemPlugin& operator=(const CTestItemPlugin&) = delete;

    // 0, or the result of entry 944 "DLL load failed." when the library, its
    // entry or a list cannot be had (the library is unloaded again; the
    // reason in `why`). Unloads a plug-in loaded before.
    QlnResult Load(const std::string& absolutePath, std::string* why = nullptr);
    bool IsLoaded() const { return m_module != nullptr; }

    // The display names in the plug-in's order.
    std::vector<std::string> GetNames() const;
    // The first item whose name equals `name`; null when none.
    BaseTestItem* FindItem(const std::string& name) const;
    // Keeps the first item whose name equals `name` (case-sensitive) as the
    // list's only item and deletes every other one: from the head, each item
    // before the match as soon as its name was read, the ones after it once
    // the match is found. The kept item, or null (then the list is empty).
    // For hosts that run one item and want nothing else of the plug-in alive.
    BaseTestItem* KeepOnly(const std::string& name);

    // Hands the host's objects to an item that takes them, then runs it:
    // scanner types 7 and 8 through RunDirect, falling back to Run when that
    // has no entry; other types through Run; without a scanner Run with -1.
    static QlnResult RunItem(BaseTestItem& item, int scannerHandle, int scannerType, void* hostObject = nullptr,
                             void* hostData = nullptr);
    // The same for the item of that name; the result of entry 1069 "Entry not
    // found in dll." when no item has it.
    QlnResult RunByName(const std::string& name, int scannerHandle, int scannerType, void* hostObject = nullptr,
                        void* hostData = nullptr);

    // Items, then the list, then the library.
    void Unload();

private:
    std::unique_ptr<plat::Module> m_module;
    std::unique_ptr<CTestItemList> m_items;
};
