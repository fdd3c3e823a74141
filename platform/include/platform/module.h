// Loading shared objects by absolute path.
//
// Modules are never looked up through a search path: a path that is not
// absolute is refused. Every load examines the file and its folders first
// (module_load.h, which C hosts call directly): a file that someone else than
// root or the running user could have placed or changed is refused, at the
// moment of the load, whatever list it was taken from. Symbols are looked up
// by their C name.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Module {
public:
    // Null (and a reason in `error`) when the path is not absolute, missing,
    // refused (ModuleFileRefusal; "<path>: <refusal>") or not loadable.
    // Without `followLinks` a link in the file's place is refused.
    static std::unique_ptr<Module> Load(const std::string& absolutePath, std::string* error = nullptr,
                                        bool followLinks = true);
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

// Whether the module file at `path` may be loaded with this process's rights
// (the check every Load makes): a regular file that belongs to root or to the
// running user and that nobody else may write (group write is allowed only
// for root's group and the process's own), and every folder from the root
// down to it of the same kind, a sticky folder such as /tmp excepted from the
// write rule (else someone else could swap it). With `followLinks` a link is
// accepted when it belongs to root or the user and leads to such a file,
// whose own folders are examined as well; without, any link is refused.
// Empty when the file may be loaded, else the reason ("does not exist", "is
// writable by others", "its folder /x is writable by others", ...).
std::string ModuleFileRefusal(const std::string& path, bool followLinks = true);

// Whether nobody but root and the running user can change what the absolute
// folder path `folder` leads to: every folder from the root down to it (and
// where a link among them leads) belongs to root or the user and nobody else
// may write it, a sticky folder such as /tmp excepted from the write rule; a
// link on the way belongs to root or the user. With `sharedWithGroups` the
// groups the user is in count as the user's: a set-group-id folder of such a
// group (the suite's shared data folders) and its group write are accepted.
// Empty, or the reason ("its folder /x is writable by others", ...).
std::string FolderChainRefusal(const std::string& folder, bool sharedWithGroups = false);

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
