// The optional accounting module: a shared object installed beside the
// library that receives every record through its C entry "scanAccount".
#pragma once

#include <memory>
#include <string>

namespace plat {
class Module;
}

namespace qln::lowlevel {

inline constexpr char kAccountingModuleName[] = "QlnAccount.dll";
inline constexpr char kAccountingModuleEntry[] = "scanAccount";

// Folder of the shared object (or program) that holds the accounting code.
std::string AccountingLibraryFolder();

class CAccountingModule {
public:
  using EntryFn = void (*)(const char* record);

  CAccountingModule();
  ~CAccountingModule();
  CAccountingModule(const CAccountingModule&) = delete;
  CAccountingModule& operator=(const CAccountingModule&) = delete;

  // Tried once per object: the module file in the given folder, which must be
  // an absolute path. The file and its folder must belong to root or to this
  // user and be writable by nobody else; anything else is not loaded. A module
  // without the entry is freed and not tried again. True when loaded.
  bool Load(const std::string& folder);
  bool IsLoaded() const { return m_entry != nullptr; }
  // Hands the record to the module; whatever the module throws is ignored.
  void Pass(const std::string& record);

private:
  bool m_bTried = false;
  std::unique_ptr<plat::Module> m_module;
  EntryFn m_entry = nullptr;
};

}  // namespace qln::lowlevel
