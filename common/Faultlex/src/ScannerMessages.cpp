#include "ScannerMessages.h"

#include <cstring>

#include "platform/module.h"
#include "platform/notify.h"

#ifndef QLN_INSTALLED_LIBDIR
#define QLN_INSTALLED_LIBDIR ""
#endif
#ifndef QLN_INSTALLED_SCANLIB
#define QLN_INSTALLED_SCANLIB ""
#endif

namespace faultlex {

namespace {

// The scanner library closes its scanners and reservations when it is unloaded;
// that must not happen behind the back of other modules of the process that use
// the same loaded library, nor during process exit, so a loaded library stays
// loaded for good.
plat::Module* Keep(std::unique_ptr<plat::Module> module) {
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<plat::Module>>;
    std::lock_guard<std::mutex> guard(lock);
    kept->push_back(std::move(module));
    return kept->back().get();
}

}  // namespace

ScannerLibraryBinding::ScannerLibraryBinding(std::vector<std::string> folders) : m_folders(std::move(folders)) {}

ScannerLibraryBinding::~ScannerLibraryBinding() = default;

void ScannerLibraryBinding::LoadOnce() {
    std::call_once(m_loaded, [this] {
        // Only absolute folders, only files other users cannot have put there
        // or changed; each one passed over is said once.
        const plat::ModuleSearch search = plat::FindModule(kScannerLibraryFile, m_folders, QLN_INSTALLED_LIBDIR, QLN_INSTALLED_SCANLIB);
        for (const std::string& refusal : search.refusals)
            plat::Notify(plat::NotifyKind::Warning, "Faultlex", "scanner library passed over: " + refusal);
        if (search.path.empty())
            return;
        std::string why;
        std::unique_ptr<plat::Module> module = plat::Module::Load(search.path, &why);
        if (!module) {
            plat::Notify(plat::NotifyKind::Warning, "Faultlex", "scanner library not loadable: " + why);
            return;
        }
        m_entry = module->Function<MessageEntry>(kScannerMessageEntry);
        // A library without the entry answers nothing, like a missing one.
        m_module = Keep(std::move(module));
    });
}

bool ScannerLibraryBinding::Available() {
    LoadOnce();
    return m_entry != nullptr;
}

std::optional<std::string> ScannerLibraryBinding::ErrorMessage(int sense) {
    LoadOnce();
    if (!m_entry)
        return std::nullopt;
    char buffer[kScannerMessageCapacity] = {};
    const uint32_t result = m_entry(sense, buffer, kScannerMessageCapacity);
    buffer[kScannerMessageCapacity - 1] = '\0';
    if (result != 0 || buffer[0] == '\0')
        return std::nullopt;
    return std::string(buffer, ::strnlen(buffer, kScannerMessageCapacity));
}

}  // namespace faultlex
