// Test support: a planted library. The module QLN_PLANTED_MODULE names (built
// from platform/tests/planted_module.c) appends a line to the file that the
// environment's QLN_PLANTED_MARK names as soon as it is loaded, before any of
// its functions is called, so a refused load shows as a missing mark.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace plat::testing {

// A folder in which a planted copy lies as another user could have put it
// there, and the reason the loader gives for the file.
struct PlantedPlace {
    std::string what;    // for the test's trace
    std::string folder;  // holds the copy under the caller's file name
    std::string reason;  // the refusal's text, after "<path>: "
};

class CPlantedModule {
public:
    // The mark file the planted code would write (removed first).
    explicit CPlantedModule(std::string mark) : m_mark(std::move(mark)) {
        std::error_code ec;
        std::filesystem::remove(m_mark, ec);
        ::setenv("QLN_PLANTED_MARK", m_mark.c_str(), 1);
    }
    ~CPlantedModule() { ::unsetenv("QLN_PLANTED_MARK"); }
    CPlantedModule(const CPlantedModule&) = delete;
    CPlantedModule& operator=(const CPlantedModule&) = delete;

    // A copy of the planted module as `path` with `mode`; its folder is made
    // when missing. The path, for chaining.
    static std::string Plant(const std::string& source, const std::string& path, mode_t mode = 0755) {
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(path).parent_path());
        std::error_code ec;
        fs::remove(path, ec);
        fs::copy_file(source, path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    // A copy of `source` as `fileName` in each kind of place another user
    // could have written, each a folder of `root` of its own: a folder
    // writable by all, a file writable by all, and where the test may give
    // files away (as root) a file and a folder of another user and a folder
    // that another group may write.
    static std::vector<PlantedPlace> PlantWhereOthersWrite(const std::string& source, const std::string& root,
                                                           const std::string& fileName) {
        std::vector<PlantedPlace> places;
        const std::string openFolder = root + "/open-folder";
        Plant(source, openFolder + "/" + fileName);
        ::chmod(openFolder.c_str(), 0777);
        places.push_back({"a folder writable by all", openFolder, "its folder " + openFolder + " is writable by others"});
        const std::string openFile = root + "/open-file";
        Plant(source, openFile + "/" + fileName, 0666);
        places.push_back({"a file writable by all", openFile, "is writable by others"});
        constexpr uid_t kOtherUser = 4321;
        constexpr gid_t kOtherGroup = 4321;
        const std::string foreignFile = root + "/foreign-file";
        Plant(source, foreignFile + "/" + fileName);
        if (::chown((foreignFile + "/" + fileName).c_str(), kOtherUser, static_cast<gid_t>(-1)) == 0)
            places.push_back({"a file of another user", foreignFile, "belongs to user 4321"});
        const std::string foreignFolder = root + "/foreign-folder";
        Plant(source, foreignFolder + "/" + fileName);
        if (::chown(foreignFolder.c_str(), kOtherUser, static_cast<gid_t>(-1)) == 0)
            places.push_back({"a folder of another user", foreignFolder,
                              "its folder " + foreignFolder + " belongs to user 4321"});
        const std::string groupFolder = root + "/group-folder";
        Plant(source, groupFolder + "/" + fileName);
        ::chmod(groupFolder.c_str(), 0775);
        if (::getegid() != kOtherGroup && ::chown(groupFolder.c_str(), static_cast<uid_t>(-1), kOtherGroup) == 0)
            places.push_back({"a folder another group may write", groupFolder,
                              "its folder " + groupFolder + " is writable by others"});
        return places;
    }

    // Whether any planted code ran since the construction.
    bool Ran() const {
        std::error_code ec;
        return std::filesystem::exists(m_mark, ec);
    }
    const std::string& mark() const { return m_mark; }

private:
    std::string m_mark;
};

}  // namespace plat::testing
