// The listed resolutions of a check task against the scanner's DPI modes,
// over the scripted stand-in library.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "checks/CheckResolutions.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace {

using qln::checks::CheckResolutionList;
using qln::checks::FindResolutionModeIndex;
using qln::checks::SelectResolutionRecord;

// Checks how a requested dpi is turned into a mode index and a record, and how a whole list is
// accepted or refused. Each test first describes the scanner's modes in the scripted inquiry pages
// through Modes, then calls the lookup on a CScanner that reads those pages. A refusal is expected
// as the invalid-dpi result, together with index -1 and a null record where these are returned.
int Invalid() { return static_cast<int>(ToQlnResult(qln::checks::kErrorInvalidDpi)); }

class CheckResolutionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        for (int page : {0xC0, 0xC1, 0xC3})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        m_s.AttachHandle(100);
    }
    // The installed library points at m_scanner, a member of this fixture, so it is removed before
    // that member is destroyed.
    void TearDown() override
    {
        m_s.ClearInquiryPages();
        InstallFakeScanner(nullptr);
    }
    // The scanner's DPI modes, lowest first; one mode is the current
    // resolution of page 0xC3.
    void Modes(const std::vector<int>& dpis)
    {
        auto& c1 = m_scanner.pages[0xC1];
        // One bit per mode from the lowest up: three modes give 7. A single mode gives 0, and its
        // dpi is then taken from page 0xC3. Entries left from a longer earlier list stay in the
        // page but have no bit set.
        c1[125] = static_cast<uint8_t>(dpis.size() == 1 ? 0 : (1u << dpis.size()) - 1);
        for (size_t i = 0; i < dpis.size(); ++i) {
            // Each dpi is stored high byte first: 600 as the second mode puts 0x02 in byte 137 and
            // 0x58 in byte 138.
            c1[135 + 2 * i] = static_cast<uint8_t>(dpis[i] >> 8);
            c1[136 + 2 * i] = static_cast<uint8_t>(dpis[i]);
        }
        auto& c3 = m_scanner.pages[0xC3];
        for (int b = 0; b < 4; ++b)
            c3[8 + static_cast<size_t>(b)] = static_cast<uint8_t>(dpis.front() >> (8 * (3 - b)));
        // The scanner object keeps pages it has read, so without this the next lookup could still
        // see the previous modes.
        m_s.ClearInquiryPages();
    }

    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
};

struct ModeCase {
    std::vector<int> modes;
    int dpi;
    int index;  // -1: refused with 1217
};

TEST_F(CheckResolutionsTest, ListedResolutionGivesItsModeIndexOrIsRefused)
{
    const std::vector<ModeCase> cases = {
        {{300, 600, 1200}, 300, 0},
        {{300, 600, 1200}, 600, 1},
        {{300, 600, 1200}, 1200, 2},
        {{300, 600, 1200}, 500, -1},
        {{300, 600, 1200}, 0, -1},
        {{300, 600, 1200}, -600, -1},
        // A fourth mode has no record of its own.
        {{300, 600, 1200, 2400}, 1200, 2},
        {{300, 600, 1200, 2400}, 2400, -1},
        // A single mode is the current resolution.
        {{600}, 600, 0},
        {{600}, 300, -1},
    };
    for (const ModeCase& c : cases) {
        Modes(c.modes);
        SCOPED_TRACE(::testing::Message() << c.modes.size() << " modes, " << c.dpi << " dpi");
        // Starts at a value that no case expects, so a refused lookup has to write -1 itself.
        int index = 7;
        EXPECT_EQ(FindResolutionModeIndex(m_s, c.dpi, index), c.index < 0 ? Invalid() : 0);
        EXPECT_EQ(index, c.index);

        std::array<std::string, 3> records{"zero", "one", "two"};
        // Starts non-null, so a refusal has to clear the pointer and cannot just leave it alone.
        std::string* record = &records[0];
        EXPECT_EQ(SelectResolutionRecord(m_s, c.dpi, records, index, record), c.index < 0 ? Invalid() : 0);
        if (c.index < 0)
            EXPECT_EQ(record, nullptr);
        else
            EXPECT_EQ(record, &records[static_cast<size_t>(c.index)]);
    }
}

TEST_F(CheckResolutionsTest, SelectionIgnoresTheScannersSelectedResolution)
{
    Modes({300, 600, 1200});
    // Selects the third mode, so a lookup that followed the selected resolution would return index
    // 2 and not 0 for 300 dpi.
    ASSERT_EQ(m_s.WriteDpiMode(1200), 0);
    int plain[3] = {10, 11, 12};
    int* record = nullptr;
    int index = -1;
    EXPECT_EQ(SelectResolutionRecord(m_s, 300, plain, index, record), 0);
    EXPECT_EQ(index, 0);
    // Comparing addresses shows that the record is the caller's own element and not a copy.
    EXPECT_EQ(record, &plain[0]);
}

struct ListCase {
    std::vector<int> list;
    size_t maxCount;
    bool accepted;
};

TEST_F(CheckResolutionsTest, WholeListIsCheckedBeforeAnyPass)
{
    Modes({300, 600, 1200});
    // The largest size_t value, which no list length can exceed.
    const size_t any = static_cast<size_t>(-1);
    // Repeats are allowed but count towards the maximum: four entries pass without a limit and
    // fail with a limit of 3, although each dpi is valid. One unknown dpi refuses the list
    // wherever it stands, and an empty list is accepted.
    const std::vector<ListCase> cases = {
        {{}, 3, true},
        {{300, 600, 1200}, 3, true},
        {{1200, 300, 1200, 600}, any, true},
        {{300, 600, 1200, 300}, 3, false},
        {{300, 500}, 3, false},
        {{500, 300}, any, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.list.size() << " entries, at most " << c.maxCount);
        // Cleared for each case so that the counts below cover this call alone.
        m_scanner.commands.clear();
        EXPECT_EQ(CheckResolutionList(m_s, c.list, c.maxCount), c.accepted ? 0 : Invalid());
        // Nothing but inquiry data is read: no mode is written, nothing scanned.
        EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
    }
}

}  // namespace
