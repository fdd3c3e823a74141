/*
 * Keeps one list of test entries in two parts, those read from plug-in libraries and those read
 * for the worker, and hands them out by position. LoadDllTests reads the plug-ins and stores the
 * binding that BuildTestList later passes on to read the worker part, so it comes first. Either
 * part can be replaced alone, and each replacement rebuilds the combined list. Display names are
 * stored apart from the entries, by position.
 */
#include "service/TestList.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "platform/module.h"
#include "plugins/BaseTestItem.h"

namespace fs = std::filesystem;

// Plug-in entries come first, so rebuilding the worker part does not move them: with three of
// them, the first worker entry has position 3.
void CTestList::Combine()
{
    m_combined = m_dllEntries;
    m_combined.insert(m_combined.end(), m_workerEntries.begin(), m_workerEntries.end());
}

void CTestList::SetDllEntries(TestEntryList entries)
{
    m_dllEntries = std::move(entries);
    Combine();
}

void CTestList::SetWorkerEntries(TestEntryList entries)
{
    m_workerEntries = std::move(entries);
    Combine();
}

void CTestList::LoadDllTests(const std::string& programFolder, CWorkerBinding* binding)
{
    // The combined list stays empty while the plug-ins load; worker entries remain in their own
    // part and return when SetDllEntries combines again.
    m_dllEntries.clear();
    m_combined.clear();
    TestEntryList found;
    for (const std::string& path : FindPluginFiles(programFolder)) {
        TestEntryList entries = LoadPluginTests(path);
        found.insert(found.end(), entries.begin(), entries.end());
    }
    m_binding = binding;
    SetDllEntries(std::move(found));
    m_dllPartBuilt = true;
}

void CTestList::BuildTestList(int scannerId, const std::string& programFolder)
{
    m_workerEntries.clear();
    SetWorkerEntries(ReadSingleServiceTasks(m_binding, scannerId, programFolder));
}

std::shared_ptr<CTestEntryBase> CTestList::GetEntry(int position) const
{
    if (position < 0 || static_cast<size_t>(position) >= m_combined.size())
        return nullptr;
    return m_combined[static_cast<size_t>(position)];
}

std::string CTestList::DisplayName(int position) const
{
    // The limit is the fixed size of the name table, not the length of the list, so an entry
    // beyond it has no stored name.
    if (position < 0 || position >= kDisplayNameCount)
        return {};
    return m_displayNames[static_cast<size_t>(position)];
}

void CTestList::SetDisplayName(int position, const std::string& name)
{
    if (position >= 0 && position < kDisplayNameCount)
        m_displayNames[static_cast<size_t>(position)] = name;
}

// The folder must end with a slash, since names are joined to it directly; one that cannot be
// opened gives an empty result.
std::vector<std::string> CTestList::FindPluginFiles(const std::string& programFolder)
{
    std::vector<std::string> paths;
    std::error_code ec;
    fs::directory_iterator it(programFolder, ec);
    if (ec)
        return paths;
    const std::string suffix = kPluginSuffix;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (::strcasecmp(name.c_str(), kSkippedLibrary) == 0)
            continue;
        std::error_code typeError;
        if (!fs::is_regular_file(it->path(), typeError))
            continue;
        // A plug-in runs with the host's rights: one that others could have
        // placed or changed is not even read.
        if (const std::string refusal = plat::ModuleFileRefusal(programFolder + name); !refusal.empty()) {
            Log_Msg("CTestList::FindPluginFiles: passed over " + programFolder + name + ": " + refusal);
            continue;
        }
        paths.push_back(programFolder + name);
    }
    // Directory order is unspecified; sorting keeps entry positions the same from one start to the
    // next while the files stay the same.
    std::sort(paths.begin(), paths.end());
    // Only files that export the plug-in entry are loaded: their table is read
    // from the file, so no start-up code of any other library runs.
    std::erase_if(paths, [](const std::string& path) { return !ExportsPluginEntry(path); });
    return paths;
}

TestEntryList CTestList::LoadPluginTests(const std::string& path)
{
    TestEntryList entries;
    std::string why;
    std::unique_ptr<plat::Module> module = plat::Module::Load(path, &why);
    if (!module) {
        Log_Msg("CTestList::LoadPluginTests: " + why);
        return entries;
    }
    try {
        const auto make = module->Function<MakeInstanceFunction>(kMakeInstanceEntry);
        if (make == nullptr)
            return entries;
        std::unique_ptr<CTestItemList> list(make());
        try {
            int32_t position = 0;
            // RemoveHead makes the next item the head, so the loop ends at an empty list or at the
            // first null item.
            while (list && list->GetCount() > 0 && list->GetAt(0) != nullptr) {
                std::unique_ptr<BaseTestItem> item = list->RemoveHead();
                const std::unique_ptr<std::string> title(item->GetName());
                auto entry = std::make_shared<CTestEntryDllStyle>(path, position, title ? *title : std::string());
                entry->ParseName();
                item.reset();
                entries.push_back(std::move(entry));
                ++position;
            }
        } catch (...) {
            // Entries read before the exception are kept and returned.
            Log_Msg("CTestList::LoadPluginTests: caught an exception while reading the items of " + path);
        }
        // Freed while the library is still loaded, since destroying what is left in the list may
        // run its code.
        list.reset();
    } catch (...) {
        Log_Msg("CTestList::LoadPluginTests: caught an exception in " + path);
    }
    return entries;
}
