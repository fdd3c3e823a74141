// Loads libPipralLib.so beside the scanner library (installed: from the
// suite's private library folder) and installs its library object.
#include "lowlevel/pipedriver/pipral_loader.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "core/trace_stream.h"
#include "platform/folders.h"
#include "platform/module.h"

namespace qln::lowlevel::pipedriver {

namespace {

std::mutex& LoaderLock() {
    static std::mutex lock;
    return lock;
}

// The loaded library; never unloaded (pipelines and their threads may still
// run code of it while the process ends).
plat::Module*& LoadedModule() {
    static plat::Module* module = nullptr;
    return module;
}

std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

std::string JoinPath(const std::string& folder, const char* file) {
    if (folder.empty())
        return {};
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}

}  // namespace

#ifndef QLN_INSTALLED_PRIVATE_LIBDIR
#define QLN_INSTALLED_PRIVATE_LIBDIR ""
#endif

namespace {

// Beside the scanner library (a build tree, a suite folder); installed, the
// scanner library lies in the system's library folder and the pipeline
// library in the suite's private folder, taken by its absolute path.
std::string PipralLibraryFolder() {
    const std::string own = plat::ModuleFolderOf(reinterpret_cast<const void*>(&PipralLibraryPath));
    const std::string beside = JoinPath(own, kPipralLibraryFile);
    struct stat st{};
    if (!beside.empty() && ::lstat(beside.c_str(), &st) == 0)
        return own;
    const std::string installed = QLN_INSTALLED_PRIVATE_LIBDIR;
    return installed.empty() ? own : installed;
}

}  // namespace

std::string PipralLibraryPath() { return JoinPath(PipralLibraryFolder(), kPipralLibraryFile); }

IPipralLibrary* EnsurePipralLibraryFrom(const std::string& folder) {
    std::lock_guard<std::mutex> guard(LoaderLock());
    if (IPipralLibrary* installed = PipralLibrary())
        return installed;
    plat::Module*& module = LoadedModule();
    if (!module) {
        const std::string path = JoinPath(folder, kPipralLibraryFile);
        if (path.empty() || path.front() != '/') {
            TraceLine(1, " The image pipeline library cannot be loaded: the folder of the scanner library is unknown");
            return nullptr;
        }
        std::string error;
        std::unique_ptr<plat::Module> loaded = plat::Module::Load(path, &error);
        if (!loaded) {
            TraceLine(1, " The image pipeline library ", path, " cannot be loaded: ", error);
            return nullptr;
        }
        if (!loaded->Symbol(kPipralLibraryEntry)) {
            TraceLine(1, " The image pipeline library ", path, " has no entry ", kPipralLibraryEntry);
            return nullptr;
        }
        TraceLine(3, " Image pipeline library loaded from ", path);
        module = loaded.release();
    }
    using Entry = IPipralLibrary* (*)();
    IPipralLibrary* lib = module->Function<Entry>(kPipralLibraryEntry)();
    if (!lib) {
        TraceLine(1, " The image pipeline library ", module->path(), " gave no library object");
        return nullptr;
    }
    SetPipralLibrary(lib);
    lib->OpenPipralLib();
    return lib;
}

void SetPipralLibraryFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> guard(LoaderLock());
    FolderOverride() = folder;
}

IPipralLibrary* EnsurePipralLibrary() {
    if (IPipralLibrary* installed = PipralLibrary())
        return installed;
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(LoaderLock());
        folder = FolderOverride();
    }
    if (folder.empty())
        folder = PipralLibraryFolder();
    return EnsurePipralLibraryFrom(folder);
}

}  // namespace qln::lowlevel::pipedriver
