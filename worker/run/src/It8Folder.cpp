#include "run/It8Folder.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "lowlevel/settings/data_folders.h"
#include "platform/folders.h"

namespace qln::worker {

namespace {
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool Readable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}
}  // namespace

std::string It8ReferenceFolderOf(const std::string& programFolder, bool programFolderWritable,
                                 const std::string& productDataFolder) {
    if (programFolderWritable || productDataFolder.empty())
        return WithSlash(programFolder) + "IT8/";
    return WithSlash(productDataFolder) + "IT8/";
}

std::string It8ReferenceFolder(const std::string& program) {
    const bool writable = !program.empty() && ::access(program.c_str(), W_OK) == 0;
    std::string data;
    if (!writable) {
        try {
            data = lowlevel::GetProductDataFolder().string();
        } catch (const std::filesystem::filesystem_error&) {
            data.clear();
        }
    }
    const std::string folder = It8ReferenceFolderOf(program, writable, data);
    // The folder is shared by the station's users, as the other data folders.
    if (!writable && !data.empty())
        plat::CreateFolderChain(folder, nullptr, plat::kSharedFolderMode);
    return folder;
}

std::string ShippedIt8ReferenceFolder() {
    const std::string module = plat::ModuleFolderOf(reinterpret_cast<const void*>(&ShippedIt8ReferenceFolder));
    return module.empty() ? std::string() : WithSlash(module) + "IT8/";
}

std::string FindIt8Reference(const std::string& programFolder, const std::string& name) {
    if (!PlainFileName(name))
        return {};
    for (const std::string& folder : {It8ReferenceFolder(programFolder), ShippedIt8ReferenceFolder()})
        if (!folder.empty() && Readable(folder + name))
            return folder + name;
    return {};
}

}  // namespace qln::worker
