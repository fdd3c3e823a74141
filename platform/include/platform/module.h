// Loading shared objects by absolute path.
//
// Modules are never looked up through a search path: a path that is not
// absolute is refused. Symbols are looked up by their C name. A caller that
// chooses among folders takes only files that other users cannot have placed
// or changed (FindModule).
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Module {
public:
    // Null (and a reason in `error`) when the path is not absolute, missing or
    // not loadable.
    static std::unique_ptr<Module> Load(const std::string& absolutePath, std::string* error = nullptr);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void* Symbol(const char* name) const;
    template <typename F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    const std::string& path() const { return m_path; }

private:
    Module(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::string m_path;
};

// Whether the module file at `path` may be loaded with this process's rights:
// a regular file that belongs to root or to the running user and that nobody
// else may write (group write is allowed only for root's group and the
// process's own), in a folder of the same kind (else someone else could swap
// it). With `followLinks` a link is accepted when it belongs to root or the
// user and leads to such a file; without, any link is refused. Empty when
// the file may be loaded, else the reason ("does not exist", "is writable by
// others", ...).
std::string ModuleFileRefusal(const std::string& path, bool followLinks = true);

// Where a module was found among candidate folders.
struct ModuleSearch {
    std::string path;                   // the file taken; empty when none
    std::vector<std::string> refusals;  // "<path>: <reason>" for each candidate passed over
};

// The first folder of `folders` (in order; duplicates and empty entries are
// skipped) that holds `fileName` as a file ModuleFileRefusal accepts. A
// folder that is not absolute or does not exist and a file that is refused
// are listed in the refusals; a folder without the file is passed silently.
ModuleSearch FindModule(const std::string& fileName, const std::vector<std::string>& folders);

// FindModule where the system's library folder `systemFolder` is searched for
// `systemFileName`, the versioned file (the SONAME) a package installs there,
// instead of `fileName`, the unversioned development link only a development
// package adds. An empty `systemFolder` or `systemFileName` searches as above.
ModuleSearch FindModule(const std::string& fileName, const std::vector<std::string>& folders,
                        const std::string& systemFolder, const std::string& systemFileName);

}  // namespace plat
