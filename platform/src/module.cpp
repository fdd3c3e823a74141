#include "platform/module.h"

#include <dlfcn.h>

namespace plat {

std::unique_ptr<Module> Module::Load(const std::string& absolutePath, std::string* error) {
    // A relative name would be resolved through the loader's search path, which
    // lets whoever controls the working folder or LD_LIBRARY_PATH choose the code.
    if (absolutePath.empty() || absolutePath.front() != '/') {
        if (error)
            *error = "module path is not absolute: " + absolutePath;
        return nullptr;
    }
    void* handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = ::dlerror();
            *error = why ? why : ("cannot load " + absolutePath);
        }
        return nullptr;
    }
    return std::unique_ptr<Module>(new Module(handle, absolutePath));
}

Module::~Module() {
    if (m_handle)
        ::dlclose(m_handle);
}

void* Module::Symbol(const char* name) const {
    if (!m_handle || !name)
        return nullptr;
    return ::dlsym(m_handle, name);
}

}  // namespace plat
