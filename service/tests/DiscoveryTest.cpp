// Discovery of the plug-in entries in the program folder: only files whose
// dynamic symbol table exports the plug-in entry are loaded, Faultlex never.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include <sys/stat.h>

#include "ServiceTestFolders.h"
#include "Sharedstate/Logger.h"
#include "environment/ElfFile.h"
#include "planted_module.h"
#include "service/TestList.h"
#include "service/WorkerBinding.h"

namespace {

using namespace servicetest;

class ServiceDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_loaded = m_root.sub("loaded");
        fs::create_directories(m_loaded);
        ::setenv("QLN_SERVICE_LOADED_DIR", m_loaded.c_str(), 1);
        m_program.Link(QLN_SERVICE_TEST_ITEMS, "libServiceTestItems.so");
        // Start-up code that would leave a file: named like Faultlex (with the
        // plug-in entry, in two spellings), and a library without the entry.
        m_program.Link(QLN_SERVICE_FAKE_FAULTLEX, "libFaultlex.so");
        m_program.Link(QLN_SERVICE_FAKE_FAULTLEX, "LIBFAULTLEX.so");
        m_program.Link(QLN_SERVICE_STARTUP_WRITER, "libStartupWriter.so");
        WriteText(m_program.path() + "notelf.so", "not an ELF file");
        fs::create_directories(m_program.path() + "folder.so");
        WriteText(m_program.path() + "libServiceTestItems.so.txt", "");
    }
    void TearDown() override { ::unsetenv("QLN_SERVICE_LOADED_DIR"); }

    bool NothingLoaded() const { return fs::is_empty(m_loaded); }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    std::string m_loaded;
};

TEST_F(ServiceDiscovery, OnlyThePluginIsLoadedAndItsItemsComeInListOrder)
{
    EXPECT_EQ(CTestList::FindPluginFiles(m_program.path()),
              std::vector<std::string>{m_program.path() + "libServiceTestItems.so"});
    CTestList list;
    EXPECT_FALSE(list.IsDllPartBuilt());
    list.LoadDllTests(m_program.path(), nullptr);
    EXPECT_TRUE(list.IsDllPartBuilt());
    ASSERT_EQ(list.Combined().size(), 3u);
    const char* names[] = {"Measure Calibration Sheet", "Check Lamps", "Align Cameras"};
    for (int i = 0; i < 3; ++i) {
        const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(i).get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetName(), names[i]);
        EXPECT_EQ(entry->ItemPosition(), i);
        EXPECT_EQ(entry->PluginPath(), m_program.path() + "libServiceTestItems.so");
    }
    EXPECT_EQ(list.GetEntry(3), nullptr);
    EXPECT_EQ(list.GetEntry(-1), nullptr);
    EXPECT_TRUE(NothingLoaded());
}

// A plug-in that others may write, or a link to one, is neither read nor loaded.
TEST_F(ServiceDiscovery, PluginWritableByOthersIsPassedOver)
{
    m_program.Copy(QLN_SERVICE_TEST_ITEMS, "libOpenItems.so");
    fs::permissions(m_program.path() + "libOpenItems.so", fs::perms(0666));
    m_program.Link(m_program.path() + "libOpenItems.so", "libLinkedOpenItems.so");
    EXPECT_EQ(CTestList::FindPluginFiles(m_program.path()),
              std::vector<std::string>{m_program.path() + "libServiceTestItems.so"});
    EXPECT_TRUE(NothingLoaded());
}

TEST_F(ServiceDiscovery, TheEntryIsReadFromTheFileAlone)
{
    EXPECT_TRUE(ExportsPluginEntry(m_program.path() + "libServiceTestItems.so"));
    EXPECT_TRUE(ExportsPluginEntry(m_program.path() + "libFaultlex.so"));
    EXPECT_FALSE(ExportsPluginEntry(m_program.path() + "libStartupWriter.so"));
    EXPECT_FALSE(ExportsPluginEntry(m_program.path() + "notelf.so"));
    EXPECT_FALSE(ExportsPluginEntry(m_program.path() + "missing.so"));
    EXPECT_TRUE(NothingLoaded());
}

TEST_F(ServiceDiscovery, AFolderWithoutPluginsGivesNoEntries)
{
    plat::testing::TempRoot other;
    CTestList list;
    list.LoadDllTests(other.sub("missing") + "/", nullptr);
    EXPECT_TRUE(list.IsDllPartBuilt());
    EXPECT_TRUE(list.Combined().empty());
}

// The worker library is loaded only where nobody but root and the user can
// have put it: from a folder that others may write, or as a file that others
// may write, it is refused with the reason in the log, none of its code runs,
// and the start fails.
TEST(ServiceWorkerBinding, APlantedWorkerIsRefusedAndNoneOfItsCodeRuns)
{
    plat::testing::TempRoot root;
    TheLog().SetFilename(root.sub("service.log"));
    plat::testing::CPlantedModule planted(root.sub("mark"));
    const std::string open = root.sub("open") + "/";
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, open + CWorkerBinding::kWorkerLibraryName);
    ::chmod(root.sub("open").c_str(), 0777);
    const std::string loose = root.sub("loose") + "/";
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, loose + CWorkerBinding::kWorkerLibraryName, 0666);
    const struct {
        std::string folder;
        std::string refusal;
    } cases[] = {
        {open, "its folder " + root.sub("open") + " is writable by others"},
        {loose, "is writable by others"},
    };
    for (const auto& c : cases) {
        CWorkerBinding binding(c.folder);
        EXPECT_FALSE(binding.Load()) << c.folder;
        EXPECT_EQ(binding.StartTask(1, 0, "Section", "Program.ini"), -1) << c.folder;
        EXPECT_FALSE(binding.IsBound());
        TheLog().Flush();
        EXPECT_NE(ReadText(root.sub("service.log"))
                      .find("CWorkerBinding::Load: " + c.folder + CWorkerBinding::kWorkerLibraryName + ": " + c.refusal),
                  std::string::npos)
            << ReadText(root.sub("service.log"));
    }
    EXPECT_FALSE(planted.Ran());
}

// The deliverable shows its twelve C functions under their plain names and
// nothing else (read from its dynamic symbol table, as discovery reads a
// plug-in's).
TEST(ServiceLibrary, ExportsOnlyTheTwelveFunctions)
{
    CElfFile elf;
    ASSERT_TRUE(elf.Open(QLN_FIDELLOSERVICE_LIBRARY)) << elf.Error();
    std::vector<CElfFile::Symbol> symbols;
    ASSERT_TRUE(elf.ReadSymbols(true, symbols));
    std::set<std::string> defined;
    for (const CElfFile::Symbol& s : symbols)
        if (s.sectionIndex != 0 && (s.info >> 4) != 0)
            defined.insert(s.name);
    EXPECT_EQ(defined, (std::set<std::string>{"OpenLibrary", "CloseLibrary", "GetScanners", "GetTabLayout", "RunTest",
                                              "CancelTest", "GetErrorMessage", "OpenLogFolder",
                                              "SetCallbackErrorOccurred", "SetCallbackProgress",
                                              "SetCallbackChangeSheet", "SetCallbackNeedIt8Ref"}));
    EXPECT_FALSE(ExportsPluginEntry(QLN_FIDELLOSERVICE_LIBRARY));
}

}  // namespace
