// Loading the pipeline library: only by absolute path, and every failure
// leaves no library installed and a trace line that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lowlevel/pipedriver/pipral_loader.h"
#include "planted_module.h"
#include "qln_test_root.h"

namespace qln::lowlevel::pipedriver {
namespace {

// The folder is found at run time, so no fixed path is expected: only that the result is absolute
// and that the part after its last slash is the library's file name.
TEST(PipralLoader, LooksBesideTheCodeThatLoadsIt) {
    const std::string path = PipralLibraryPath();
    // Stops the test here on an empty path, because front() on an empty string is undefined.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), kPipralLibraryFile);
}

TEST(PipralLoader, FoldersWithoutAUsableLibraryInstallNothing) {
    plat::testing::TempRoot root;
    const std::string garbage = root.sub("garbage");
    std::filesystem::create_directories(garbage);
    std::ofstream(garbage + "/" + kPipralLibraryFile) << "not a shared object";
    const std::string empty = root.sub("empty");
    std::filesystem::create_directories(empty);
    // Installed state is shared by the whole process, and an installed library is returned
    // whatever the folder. Clearing it first makes each call below really try its folder.
    SetPipralLibrary(nullptr);
    // Four ways to fail: no folder name, a relative one, an absolute folder without the file, and
    // a file of the right name that is not a shared object.
    for (const std::string& folder : {std::string(), std::string("relative/folder"), empty, garbage}) {
        EXPECT_EQ(EnsurePipralLibraryFrom(folder), nullptr) << folder;
        EXPECT_EQ(PipralLibrary(), nullptr) << folder;
    }
}

// A pipeline library planted where others may write (its folder, or the file
// itself) is refused at the load, and none of its code runs.
TEST(PipralLoader, APlantedLibraryIsRefusedBeforeAnyOfItsCodeRuns) {
    plat::testing::TempRoot root;
    plat::testing::CPlantedModule planted(root.sub("mark"));
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("open") + "/" + kPipralLibraryFile);
    ::chmod(root.sub("open").c_str(), 0777);
    // Here the file's own mode, 0666, is the reason to refuse; in the other folder it is the
    // directory's 0777.
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("loose") + "/" + kPipralLibraryFile, 0666);
    SetPipralLibrary(nullptr);
    for (const std::string& folder : {root.sub("open"), root.sub("loose")}) {
        EXPECT_EQ(EnsurePipralLibraryFrom(folder), nullptr) << folder;
        EXPECT_EQ(PipralLibrary(), nullptr) << folder;
    }
    // A null result alone would not prove this, since a shared object's initialisers run while it
    // is being loaded, before the loader gets a handle back.
    EXPECT_FALSE(planted.Ran());
}

TEST(PipralLoader, AnInstalledLibraryIsKept) {
    struct Fake final : IPipralLibrary {
        void OpenPipralLib() override {}
        CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*,
                              bool) override {
            return nullptr;
        }
        void SetCallBacks(tCallbacks) override {}
        void GetHostInfo(int&, int&) override {}
        void CheckHeap() override {}
        int ForcedVadFamily() override { return 0; }
        void Log(bool, const char*) override {}
    } fake;
    SetPipralLibrary(&fake);
    EXPECT_EQ(EnsurePipralLibrary(), &fake);
    // The folder does not exist, so getting the fake back shows that the installed library is
    // returned without needing a load from there.
    EXPECT_EQ(EnsurePipralLibraryFrom("/nonexistent-folder"), &fake);
    // The fake lives on this test's stack, so it must be uninstalled before the test returns or
    // later users would hold a dangling pointer.
    SetPipralLibrary(nullptr);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
