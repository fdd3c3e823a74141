/*
 * Exercises CTestItemPlugin on real shared libraries whose paths come in as macros, from loading
 * and naming to running and unloading. Most tests use the basic plug-in, whose items differ in
 * what the cases need: one has no RunDirect, one writes to the host's objects and one throws. Each
 * test loads what it needs itself, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "errors/ErrorTables.h"
#include "planted_module.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"
#include "qln_test_root.h"

namespace {

const std::string kBasic = QLN_TEST_PLUGIN_BASIC;

TEST(TestItemPlugin, OffersItsItemsInOrder)
{
    CTestItemPlugin plugin;
    ASSERT_EQ(plugin.Load(kBasic), 0u);
    const std::vector<std::string> expected = {"16. View Light Profiles", "F35. Measure Calibration Sheet",
                                               "T1. Throwing"};
    EXPECT_EQ(plugin.GetNames(), expected);
    EXPECT_NE(plugin.FindItem("F35. Measure Calibration Sheet"), nullptr);
    // The number in front is part of the name: a title without it must not match.
    EXPECT_EQ(plugin.FindItem("Measure Calibration Sheet"), nullptr);
}

// A plug-in planted where others may write (its folder, or the file) is
// refused with the load's reason, and none of its code runs.
TEST(TestItemPlugin, APlantedPlugInIsRefusedBeforeAnyOfItsCodeRuns)
{
    plat::testing::TempRoot root;
    // Made before either load, so the Ran check at the end covers both attempts.
    plat::testing::CPlantedModule planted(root.sub("mark"));
    const std::string open = plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("open/libItems.so"));
    ::chmod(root.sub("open").c_str(), 0777);
    // Here the file itself is writable by others (0666), while the case above opens up only the
    // folder. Each cause of refusal is thus tried separately.
    const std::string loose = plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("loose/libItems.so"), 0666);
    for (const std::string& path : {open, loose}) {
        CTestItemPlugin plugin;
        std::string why;
        EXPECT_EQ(plugin.Load(path, &why), ToQlnResult(944)) << path;
        // Comparing with the check's own text for the path proves that the refusal caused the
        // error 944, and not, say, a missing entry.
        EXPECT_EQ(why, path + ": " + plat::ModuleFileRefusal(path));
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(planted.Ran());
}

TEST(TestItemPlugin, TwoCallsGiveIndependentLists)
{
    // Works on the module directly, because CTestItemPlugin holds one list at a time. Declared
    // before the lists, it is destroyed after them even when an ASSERT leaves the test early.
    auto module = plat::Module::Load(kBasic);
    ASSERT_TRUE(module);
    const auto make = module->Function<MakeInstanceFunction>(kMakeInstanceEntry);
    ASSERT_NE(make, nullptr);
    std::unique_ptr<CTestItemList> first(make());
    std::unique_ptr<CTestItemList> second(make());
    ASSERT_EQ(first->GetCount(), second->GetCount());
    for (std::size_t i = 0; i < first->GetCount(); ++i) EXPECT_NE(first->GetAt(i), second->GetAt(i));
    // With the first list gone, an item of the second must still answer, which it could not if the
    // two shared items.
    first.reset();
    const std::unique_ptr<std::string> name(second->GetAt(0)->GetName());
    EXPECT_EQ(*name, "16. View Light Profiles");
    second.reset();  // lists go before the module
}

// One run and what it must give: the returned result and the lines the item wrote to the host's
// log, none for an item that ignores the host's objects.
struct RunCase {
    const char* item;
    int handle;
    int scannerType;
    QlnResult result;
    std::vector<std::string> log;
};

TEST(TestItemPlugin, HostRunsDirectForTypesSevenAndEightAndFallsBackToRun)
{
    // The numbers show which entry ran. The light profile item returns 1000 plus the handle, so
    // 123 gives 1123 and -1 gives 999. The calibration item returns 5 from RunDirect and 0 from
    // Run. With handle -1, even types 7 and 8 must go to Run.
    const RunCase cases[] = {
        // No RunDirect of its own: -1, then Run with the same handle.
        {"16. View Light Profiles", 123, 7, 1123u, {}},
        {"16. View Light Profiles", 124, 8, 1124u, {}},
        {"16. View Light Profiles", 125, 3, 1125u, {}},
        {"16. View Light Profiles", -1, 7, 999u, {}},
        {"F35. Measure Calibration Sheet", 130, 8, 5u, {"RunDirect 130", "data sheet"}},
        {"F35. Measure Calibration Sheet", 131, 2, 0u, {"Run 131", "data sheet"}},
        {"F35. Measure Calibration Sheet", -1, 8, 0u, {"Run -1", "data sheet"}},
    };
    for (const RunCase& c : cases) {
        CTestItemPlugin plugin;
        ASSERT_EQ(plugin.Load(kBasic), 0u);
        // A new log for each row, so its lines come from that run alone.
        std::vector<std::string> log;
        std::string data = "sheet";
        EXPECT_EQ(plugin.RunByName(c.item, c.handle, c.scannerType, &log, &data), c.result)
            << c.item << " " << c.handle << " " << c.scannerType;
        EXPECT_EQ(log, c.log) << c.item << " " << c.handle;
    }
}

TEST(TestItemPlugin, DeletingItemsLeavesHostObjectsAlone)
{
    auto* log = new std::vector<std::string>{"kept"};
    auto* data = new std::string("sheet");
    {
        // The inner block destroys the plug-in, and its items with it, before the host objects are
        // read again.
        CTestItemPlugin plugin;
        ASSERT_EQ(plugin.Load(kBasic), 0u);
        EXPECT_EQ(plugin.RunByName("F35. Measure Calibration Sheet", 140, 2, log, data), 0u);
    }
    // Still ours (the sanitizer would report a free or a use after free).
    EXPECT_EQ(log->front(), "kept");
    EXPECT_EQ(*data, "sheet");
    delete log;
    delete data;
}

TEST(TestItemPlugin, UnknownTitleGivesEntryNotFound)
{
    CTestItemPlugin plugin;
    ASSERT_EQ(plugin.Load(kBasic), 0u);
    EXPECT_EQ(plugin.RunByName("99. Nothing", 100, 2), ToQlnResult(1069));
}

TEST(TestItemPlugin, ThrowingRunLeavesThePluginToBeFreedInOrder)
{
    CTestItemPlugin plugin;
    ASSERT_EQ(plugin.Load(kBasic), 0u);
    // The exception passes through RunByName, which neither catches it nor unloads anything. The
    // plug-in must stay loaded until the explicit Unload.
    EXPECT_THROW(plugin.RunByName("T1. Throwing", 100, 2), std::runtime_error);
    EXPECT_TRUE(plugin.IsLoaded());
    plugin.Unload();
    EXPECT_FALSE(plugin.IsLoaded());
    EXPECT_TRUE(plugin.GetNames().empty());
}

TEST(TestItemPlugin, BadPluginsAreReportedAndUnloaded)
{
    // Each row fails at a different point: no entry, an entry that returns null, a path that is
    // not absolute, and a file that does not exist. All must end in the same error and the same
    // unloaded state.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {QLN_TEST_PLUGIN_NOENTRY, "no entry"},
        {QLN_TEST_PLUGIN_NULLENTRY, "returned no list"},
        {"libBasicItems.so", "absolute"},
        {"/nonexistent/libBasicItems.so", ""},
    };
    for (const auto& c : cases) {
        CTestItemPlugin plugin;
        std::string why;
        EXPECT_EQ(plugin.Load(c.path, &why), ToQlnResult(944)) << c.path;
        EXPECT_FALSE(plugin.IsLoaded()) << c.path;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(plugin.GetNames().empty());
        // A run after a failed load gives 1069, not 944: RunByName sees only that no item has the
        // name.
        EXPECT_EQ(plugin.RunByName("16. View Light Profiles", 100, 2), ToQlnResult(1069));
    }
}

}  // namespace

namespace {

// KeepOnly empties the list of everything else, so each case loads the plug-in anew. The
// lower-case title must match nothing, as the comparison is case-sensitive.
TEST(TestItemPlugin, KeepOnlyKeepsTheFirstItemOfThatExactNameAndDeletesTheRest)
{
    const struct {
        const char* name;
        std::vector<std::string> left;
    } cases[] = {
        {"F35. Measure Calibration Sheet", {"F35. Measure Calibration Sheet"}},
        {"16. View Light Profiles", {"16. View Light Profiles"}},
        {"f35. measure calibration sheet", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        CTestItemPlugin plugin;
        ASSERT_EQ(plugin.Load(kBasic), 0u);
        BaseTestItem* kept = plugin.KeepOnly(c.name);
        EXPECT_EQ(plugin.GetNames(), c.left) << c.name;
        // Compares addresses, not names: the list must hold the very object that was returned.
        // When nothing matched, the list is empty but the library stays loaded.
        EXPECT_EQ(kept, c.left.empty() ? nullptr : plugin.FindItem(c.name)) << c.name;
        EXPECT_TRUE(plugin.IsLoaded());
        // Asked again, the kept item is the one answered.
        EXPECT_EQ(plugin.KeepOnly(c.name), kept);
    }
    CTestItemPlugin unloaded;
    EXPECT_EQ(unloaded.KeepOnly("16. View Light Profiles"), nullptr);
}

}  // namespace
