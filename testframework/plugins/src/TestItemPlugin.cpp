/*
 * Loads a plug-in library, owns the item list its entry returns, and finds, filters and runs the
 * items. Until Load succeeds the lookups find nothing and RunByName answers with entry 1069. The
 * items' code lies in the library, so Load and the destructor both go through Unload, which clears
 * items, list and library in that order. PluginFilePath stands apart: it only builds a path that
 * can be passed to Load.
 */
#include "plugins/TestItemPlugin.h"

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "platform/module.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr int kDllLoadFailed = 944;
constexpr int kEntryNotFound = 1069;

bool IsPlainFileName(const std::string& name)
{
    // Both kinds of separator are refused, so the result cannot point outside the program folder.
    // An embedded NUL would cut the path short in a C call, which would then open another file
    // than the one named.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool EndsWithDll(const std::string& name)
{
    static constexpr char kSuffix[] = ".dll";
    constexpr std::size_t n = sizeof kSuffix - 1;
    // A name of just ".dll" does not count, as it would leave nothing between "lib" and ".so".
    if (name.size() <= n) return false;
    return std::equal(name.end() - n, name.end(), kSuffix,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}
}  // namespace

std::string PluginFilePath(const std::string& fileName)
{
    if (!IsPlainFileName(fileName)) return {};
    // "Items.DLL" becomes "libItems.so": the suffix matches in either case, and its 4 characters
    // are dropped. "libItems.so" passes unchanged.
    const std::string file = EndsWithDll(fileName) ? "lib" + fileName.substr(0, fileName.size() - 4) + ".so" : fileName;
    const std::string folder = plat::ProgramFolder();
    if (folder.empty()) return {};
    const bool separated = folder.back() == '/' || folder.back() == '\\';
    return separated ? folder + file : folder + "/" + file;
}

CTestItemPlugin::~CTestItemPlugin() { Unload(); }

void CTestItemPlugin::Unload()
{
    if (m_items) {
        // The items' code lives in the plug-in: they go before it.
        while (std::unique_ptr<BaseTestItem> item = m_items->RemoveHead()) item.reset();
        m_items.reset();
    }
    m_module.reset();
}

QlnResult CTestItemPlugin::Load(const std::string& absolutePath, std::string* why)
{
    Unload();
    std::string reason;
    m_module = plat::Module::Load(absolutePath, &reason);
    if (m_module) {
        const auto make = m_module->Function<MakeInstanceFunction>(kMakeInstanceEntry);
        if (!make) {
            reason = absolutePath + ": no entry " + kMakeInstanceEntry;
        } else {
            m_items.reset(make());
            if (!m_items) reason = absolutePath + ": " + kMakeInstanceEntry + " returned no list";
        }
    }
    // The list is set only when library, entry and call all worked, so it alone decides success.
    // After a missing entry the library is still loaded, and the Unload below frees it.
    if (m_items) return 0;
    Log_Msg("Test plug-in not loaded: " + reason);
    if (why) *why = reason;
    Unload();
    return ToQlnResult(kDllLoadFailed);
}

std::vector<std::string> CTestItemPlugin::GetNames() const
{
    std::vector<std::string> names;
    if (!m_items) return names;
    for (std::size_t i = 0; i < m_items->GetCount(); ++i) {
        const std::unique_ptr<std::string> name(m_items->GetAt(i)->GetName());
        names.push_back(name ? *name : std::string());
    }
    return names;
}

BaseTestItem* CTestItemPlugin::FindItem(const std::string& name) const
{
    if (!m_items) return nullptr;
    for (std::size_t i = 0; i < m_items->GetCount(); ++i) {
        BaseTestItem* item = m_items->GetAt(i);
        const std::unique_ptr<std::string> itemName(item->GetName());
        if (itemName && *itemName == name) return item;
    }
    return nullptr;
}

BaseTestItem* CTestItemPlugin::KeepOnly(const std::string& name)
{
    if (!m_items) return nullptr;
    std::unique_ptr<BaseTestItem> kept;
    // The item belongs to the loop condition, so a mismatch is deleted at the end of its pass,
    // before the next is taken.
    while (std::unique_ptr<BaseTestItem> item = m_items->RemoveHead()) {
        const std::unique_ptr<std::string> itemName(item->GetName());
        if (itemName && *itemName == name) {
            kept = std::move(item);
            break;
        }
    }
    // The rest of the walk: deleted in the list's order.
    while (std::unique_ptr<BaseTestItem> item = m_items->RemoveHead()) item.reset();
    if (!kept) return nullptr;
    BaseTestItem* item = kept.get();
    // Only ownership moves back to the list; the object stays where it is, so the returned pointer
    // holds until the list drops the item.
    m_items->AddTail(std::move(kept));
    return item;
}

QlnResult CTestItemPlugin::RunItem(BaseTestItem& item, int scannerHandle, int scannerType, void* hostObject,
                                   void* hostData)
{
    // One non-null pointer is enough to set both, so the item may receive null for the other.
    if (hostObject || hostData) {
        if (auto* item3 = dynamic_cast<BaseTestItem3*>(&item)) {
            item3->SetHostObject(hostObject);
            item3->SetHostData(hostData);
        }
    }
    if (scannerHandle != kNoScannerHandle && (scannerType == 7 || scannerType == 8)) {
        const QlnResult direct = item.RunDirect(scannerHandle);
        // Only kNoRunDirect leads on to Run. Any other result, errors included, is final, so the
        // item is not run a second time.
        if (direct != kNoRunDirect) return direct;
    }
    return item.Run(scannerHandle);
}

QlnResult CTestItemPlugin::RunByName(const std::string& name, int scannerHandle, int scannerType, void* hostObject,
                                     void* hostData)
{
    BaseTestItem* item = FindItem(name);
    if (!item) return ToQlnResult(kEntryNotFound);
    return RunItem(*item, scannerHandle, scannerType, hostObject, hostData);
}
