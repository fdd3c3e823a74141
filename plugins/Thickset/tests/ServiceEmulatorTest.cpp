// libThickset.so in the host service library's program folder: the service
// finds it by its entry and lists "30. Calibrate ATAC"; RunTest runs it on
// the emulated ATAC station at the item's own one-second pace: completion at
// the third poll shows "Succeeded." and the tick, a Down value of 190
// "Failed." and the red marks, and after Exit the station is out of the test
// mode.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "ThicksetTestApp.h"
#include "emulator/scanner_emulator.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;
using namespace thicksettest;

constexpr char kSerial[] = "ATS00030";
constexpr char kEntry[] = "\t0\t30. Calibrate ATAC";

TEST(ThicksetInTheServiceDiscovery, TheServiceListsTheItemByItsWholeTitle)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(THICKSET_PLUGIN, program + "libThickset.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetDescription().rfind(program + "libThickset.so" + kEntry, 0), 0u) << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Calibrate ATAC");
}

class ThicksetInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)App();
        InstallPlugin(THICKSET_PLUGIN, "libThickset.so");
    }
    void Start(std::uint8_t down3)
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.displayName = "Emulated ATAC Scanner";
        s.atac.pollsUntilDone = 3;
        s.atac.down[3] = down3;
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-ATSERVICE", kSerial));
    }
    // Runs the item, exits once the verdict shows; the verdict and the
    // graph's pixels then.
    void RunToVerdict(QString& verdict, QImage& graph)
    {
        ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libThickset.so";
        std::optional<size_t> position;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + kEntry, 0) == 0) position = i;
        ASSERT_TRUE(position.has_value());
        WhileShown exit([&](QDialog& d) {
            if (TextOf(d, "1004").isEmpty()) return false;
            verdict = TextOf(d, "1004");
            graph = d.findChild<QWidget*>("1003")->grab().toImage();
            ButtonOf(d, "2")->click();
            return true;
        });
        CRunEndReport owed;
        EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
        EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
        EXPECT_TRUE(exit.Finished());
        const auto state = m_emulator->GetStationState(0);
        EXPECT_EQ(state.diagnosticTestEntries, 1u);
        EXPECT_EQ(state.diagnosticTest, 0u) << "out of the test mode after Exit";
    }
};

bool HasRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(255, 0, 0)) return true;
    return false;
}

TEST_F(ThicksetInTheService, ValuesWithinTheLimitsSucceed)
{
    ASSERT_NO_FATAL_FAILURE(Start(103));
    QString verdict;
    QImage graph;
    ASSERT_NO_FATAL_FAILURE(RunToVerdict(verdict, graph));
    EXPECT_EQ(verdict, "Succeeded.");
    EXPECT_FALSE(HasRed(graph));
}

TEST_F(ThicksetInTheService, ADownValueOf190FailsWithTheRedMarks)
{
    ASSERT_NO_FATAL_FAILURE(Start(190));
    QString verdict;
    QImage graph;
    ASSERT_NO_FATAL_FAILURE(RunToVerdict(verdict, graph));
    EXPECT_EQ(verdict, "Failed.");
    EXPECT_TRUE(HasRed(graph));
}

}  // namespace
