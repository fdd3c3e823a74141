#include "accounting/accounting_module.h"

#include <unistd.h>

#include "core/trace_stream.h"
#include "platform/folders.h"
#include "platform/module.h"

namespace qln::lowlevel {

std::string AccountingLibraryFolder() {
  return plat::ModuleFolderOf(reinterpret_cast<const void*>(&AccountingLibraryFolder));
}

CAccountingModule::CAccountingModule() = default;
CAccountingModule::~CAccountingModule() = default;

bool CAccountingModule::Load(const std::string& folder) {
  if (m_bTried) return IsLoaded();
  m_bTried = true;
  if (folder.empty() || folder.front() != '/') return false;
  const std::string path = folder + "/" + kAccountingModuleName;
  if (::access(path.c_str(), F_OK) != 0) return false;
  // Code run with the library's rights must not be replaceable by other
  // users: the load examines the file and its folders (no link in its place).
  std::string error;
  m_module = plat::Module::Load(path, &error, false);
  if (!m_module) {
    TraceLine(1, " ERROR: accounting module not loaded: ", error);
    return false;
  }
  m_entry = m_module->Function<EntryFn>(kAccountingModuleEntry);
  if (!m_entry) m_module.reset();
  return IsLoaded();
}

void CAccountingModule::Pass(const std::string& record) {
  if (!m_entry) return;
  try {
    m_entry(record.c_str());
  } catch (...) {
    TraceLine(2, " ERROR: accounting module failed on a record");
  }
}

}  // namespace qln::lowlevel
