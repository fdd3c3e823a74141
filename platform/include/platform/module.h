// Loading shared objects by absolute path.
//
// Modules are never looked up through a search path: a path that is not
// absolute is refused. Symbols are looked up by their C name.
#pragma once
#include <memory>
#include <string>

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

}  // namespace plat
