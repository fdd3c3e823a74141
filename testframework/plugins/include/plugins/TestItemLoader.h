// The loader that picks one item of a plug-in by its title and keeps it,
// for callers that run a single item: the worker's proxy tasks and a
// plug-in that runs an item of another plug-in (or of itself).
#pragma once
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"
#include "plugins/TestItemPlugin.h"

namespace plat {
class Module;
}

// The loaded plug-in and the one item picked from it. The item is always
// deleted before the module whose code it runs is freed.
class CTestItemLoader {
public:
    CTestItemLoader();
    ~CTestItemLoader();
    CTestItemLoader(const CTestItemLoader&) = delete;
    CTestItemLoader& operator=(const CTestItemLoader&) = delete;

    // Loads the plug-in file (PluginFilePath of the name), then LoadTestItem.
    // Error 944 "DLL load failed." when it cannot be loaded.
    QlnResult Load(const std::string& fileName, const std::string& title);
    // The same for a plug-in file by its absolute path. A file that belongs to
    // someone else than root or the running user, that others may write, or
    // that lies in such a folder, is refused unloaded (error 944) and the
    // reason logged.
    QlnResult LoadPath(const std::string& path, const std::string& title);
    // Picks the item whose name equals the title (case-sensitive, whole) from
    // a new list of the plug-in; every other item and the list are deleted.
    // An empty title takes the plug-in's first item: a plug-in outside the
    // system whose item's title the caller does not know. Error 944 without
    // the entry or a list, 1069 "Entry not found in dll." when no item
    // matches (the last item of the list is still kept then).
    QlnResult LoadTestItem(const std::string& title);
    // Deletes the item, frees the module, forgets both; 0.
    QlnResult Release();
    // The same, when a module is loaded.
    void Unload();

    bool IsLoaded() const { return m_module != nullptr; }
    BaseTestItem* Item() const { return m_item.get(); }

private:
    std::unique_ptr<plat::Module> m_module;
    std::unique_ptr<BaseTestItem> m_item;
};
