// The loader of one plug-in item.
#include "plugins/TestItemLoader.h"

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "platform/module.h"

namespace {

constexpr int kDllLoadFailed = 944;
constexpr int kEntryNotFound = 1069;

}  // namespace

CTestItemLoader::CTestItemLoader() = default;

CTestItemLoader::~CTestItemLoader() { Unload(); }

QlnResult CTestItemLoader::Load(const std::string& fileName, const std::string& title) {
  const std::string path = PluginFilePath(fileName);
  if (path.empty()) {
    Unload();
    Log_Msg_Txt("CTestItemLoader: not a plug-in file name", fileName);
    return ToQlnResult(kDllLoadFailed);
  }
  return LoadPath(path, title);
}

QlnResult CTestItemLoader::LoadPath(const std::string& path, const std::string& title) {
  Unload();
  // Code runs with the run's rights: only a file that nobody but root or
  // this user can have placed or changed is loaded.
  if (const std::string refusal = plat::ModuleFileRefusal(path); !refusal.empty()) {
    Log_Msg_Txt("CTestItemLoader: the plug-in is refused", path + ": " + refusal);
    return ToQlnResult(kDllLoadFailed);
  }
  std::string why;
  m_module = plat::Module::Load(path, &why);
  if (!m_module) {
    Log_Msg_Txt("CTestItemLoader: the plug-in cannot be loaded", why);
    return ToQlnResult(kDllLoadFailed);
  }
  return LoadTestItem(title);
}

QlnResult CTestItemLoader::LoadTestItem(const std::string& title) {
  m_item.reset();
  if (!m_module)
    return ToQlnResult(kDllLoadFailed);
  const auto make = m_module->Function<MakeInstanceFunction>(kMakeInstanceEntry);
  if (!make)
    return ToQlnResult(kDllLoadFailed);
  std::unique_ptr<CTestItemList> list(make());
  if (!list)
    return ToQlnResult(kDllLoadFailed);
  bool found = false;
  while (!found && list->GetCount() > 0) {
    // The item kept from the step before goes before the next is asked.
    m_item.reset();
    m_item = list->RemoveHead();
    if (!m_item)
      continue;
    if (title.empty()) {
      found = true;
      break;
    }
    const std::unique_ptr<std::string> name(m_item->GetName());
    found = name && *name == title;
  }
  // The items still in the list, then the list, while their code is loaded.
  list.reset();
  return found ? 0 : ToQlnResult(kEntryNotFound);
}

QlnResult CTestItemLoader::Release() {
  m_item.reset();
  m_module.reset();
  return 0;
}

void CTestItemLoader::Unload() {
  if (m_module)
    Release();
}

