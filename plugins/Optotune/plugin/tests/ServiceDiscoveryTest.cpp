// libOptotune.so in a program folder that the test lays out: the host
// service library finds it by the entry its dynamic symbol table exports
// and lists its one item "9. Camera Adjustment".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qln_test_root.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

TEST(OptotuneInTheServiceDiscovery, TheServiceListsTheCameraAdjustmentItem)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    std::filesystem::create_directories(program);
    std::filesystem::create_symlink(OPTOTUNE_PLUGIN, program + "libOptotune.so");
    EXPECT_EQ(CTestList::FindPluginFiles(program), std::vector<std::string>{program + "libOptotune.so"});
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    // The item's whole name in the entry's description; the service shows it
    // without its number.
    EXPECT_EQ(entry->GetDescription().rfind(program + "libOptotune.so\t0\t9. Camera Adjustment", 0), 0u)
        << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Camera Adjustment");
    EXPECT_EQ(entry->ItemPosition(), 0);
    EXPECT_EQ(entry->PluginPath(), program + "libOptotune.so");
}

}  // namespace
