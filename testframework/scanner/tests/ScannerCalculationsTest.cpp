// The calculation list of buffer 225 and the scan options 0 and 9.
#include <functional>
#include <string>
#include <vector>

#include "ScannerRig.h"

namespace scannertest {
namespace {

class CalculationsTest : public ScannerTest {
protected:
    // The WRITE BUFFER commands to the list and the item buffer, in order.
    std::vector<Command> ListAndItemWrites() const
    {
        std::vector<Command> out;
        for (const auto& w : m_scanner.Of("writebuffer"))
            if (w.b == 225 || w.b == 235)
                out.push_back(w);
        return out;
    }
    size_t AdjustSends() const
    {
        size_t n = 0;
        for (const auto& s : m_scanner.Of("send"))
            if (s.a == 0xFF && s.b == 0)
                ++n;
        return n;
    }
};

struct ListCase {
    const char* name;
    std::function<void(CScanner&)> run;
    Bytes list;
    std::vector<Bytes> items;  // item writes after the list
    size_t adjusts;
};

class CalculationLists : public CalculationsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CalculationLists, WriteTheirBytesAndOptions)
{
    GetParam().run(m_s);
    const auto writes = ListAndItemWrites();
    ASSERT_EQ(writes.size(), 1 + GetParam().items.size());
    EXPECT_EQ(writes[0].b, 225);
    EXPECT_EQ(writes[0].data, GetParam().list);
    for (size_t i = 0; i < GetParam().items.size(); ++i) {
        EXPECT_EQ(writes[i + 1].b, 235);
        EXPECT_EQ(writes[i + 1].data, GetParam().items[i]);
    }
    EXPECT_EQ(AdjustSends(), GetParam().adjusts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalculationLists,
    ::testing::Values(
        ListCase{"Default",
                 [](CScanner& s) {
                     AddList list;
                     s.InitCalculations(&list);
                     EXPECT_EQ(s.EnableCalculations(&list, "test"), 0);
                 },
                 {0xC0, 0x07}, {}, 0},
        ListCase{"AllOff", [](CScanner& s) { EXPECT_EQ(s.EnableAllCalculations(false), 0); }, {0x40, 0x01}, {{0, 9, 0}}, 0},
        ListCase{"AllOn", [](CScanner& s) { EXPECT_EQ(s.EnableAllCalculations(true), 0); }, {0xC5, 0x07}, {{0, 9, 0}}, 0},
        ListCase{"LeavingProgram", [](CScanner& s) { s.EnableAllCalculations_LeavingProgram(); }, {0xDF, 0x07},
                 {{0, 0, 1}, {0, 9, 1}}, 1},
        ListCase{"LeavingProgramOn", [](CScanner& s) { EXPECT_EQ(s.EnableAllCalculations_LeavingProgram(true), 0); },
                 {0xDF, 0x07}, {}, 0},
        ListCase{"LeavingProgramOff", [](CScanner& s) { EXPECT_EQ(s.EnableAllCalculations_LeavingProgram(false), 0); },
                 {0xC0, 0x07}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalculationsTest, LeavingProgramStopsAtTheFirstFailure)
{
    m_scanner.failBuffer[235] = 2;
    m_scanner.lastAsc = 0x2400;
    m_s.EnableAllCalculations_LeavingProgram();
    const auto writes = ListAndItemWrites();
    ASSERT_EQ(writes.size(), 2u);  // the list, then the refused item 0
    EXPECT_EQ(writes[1].data, (Bytes{0, 0, 1}));
    EXPECT_EQ(AdjustSends(), 0u);
    EXPECT_EQ(m_s.GetErrorNo(), 0x2400);
}

TEST_F(CalculationsTest, EnableAllOffWritesNoOptionWhenTheListFails)
{
    m_scanner.failBuffer[225] = 2;
    m_scanner.lastAsc = 0x2400;
    EXPECT_EQ(m_s.EnableAllCalculations(false), 0x2400);
    EXPECT_EQ(ListAndItemWrites().size(), 1u);
}

TEST_F(CalculationsTest, SecondWriteWithoutInitThrowsAndWritesNothing)
{
    AddList list;
    m_s.InitCalculations(&list);
    EXPECT_EQ(m_s.EnableCalculations(&list, "first"), 0);
    const char* thrown = nullptr;
    try {
        m_s.EnableCalculations(&list, "second");
    } catch (const char* text) {
        thrown = text;
    }
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, "ERROR: EnableCalculations() was called without InitCalculations()!");
    EXPECT_TRUE(Logged("ERROR: EnableCalculations() was called without InitCalculations()!"));
    EXPECT_EQ(ListAndItemWrites().size(), 1u);
}

TEST_F(CalculationsTest, ListIsLoggedWithItsCaller)
{
    AddList list;
    m_s.InitCalculations(&list);
    list.entry[AddList::eSSTC] = true;
    m_s.EnableCalculations(&list, "MyTask (task.cpp line 12)");
    EXPECT_TRUE(Logged("CScanner::EnableCalculations called from MyTask (task.cpp line 12)"));
    EXPECT_TRUE(Logged("  with AddList: eSSTC(0):1, eBPI(1):0, eLGO(2):0, eRS(3):0, eCORR(4):0, unused(5):0, eLS(6):1, "
                       "eBCO(7):1, eLIN(8):1, eCSC(9):1, ePGO(10):1"));
    m_s.EnableAllCalculations(true);
    EXPECT_TRUE(LoggedContaining("CScanner::EnableCalculations called from CScanner::EnableAllCalculations ("));
    EXPECT_TRUE(LoggedContaining("ScannerCalculations.cpp line "));
}

TEST_F(CalculationsTest, ListReadsBackBitByBit)
{
    m_scanner.buffers[225] = {0xA5, 0x05};
    AddList list;
    ASSERT_EQ(m_s.GetEnabledCalculations(&list), 0);
    const bool expected[AddList::kCount] = {true, false, true, false, false, true, false, true, true, false, true};
    for (int i = 0; i < AddList::kCount; ++i)
        EXPECT_EQ(list.entry[i], expected[i]) << i;
}

struct OptionCase {
    int item;
    uint8_t value;
    bool expected;
};

class ScanOptions : public CalculationsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ScanOptions, ReadTheItemNamedInTheHeader)
{
    m_scanner.readHook = [&](int id, int, int length, uint8_t* out) {
        if (id != 235 || length != 3 || out[1] != GetParam().item)
            return -1;
        out[2] = GetParam().value;
        return 0;
    };
    bool value = !GetParam().expected;
    const int result = GetParam().item == 9 ? m_s.ReadScanOption9(&value) : m_s.ReadScanOption0(&value);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value, GetParam().expected);
    const auto reads = m_scanner.Of("readbuffer");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].data, (Bytes{0, static_cast<uint8_t>(GetParam().item), 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanOptions,
                         ::testing::Values(OptionCase{9, 2, true}, OptionCase{9, 0, false}, OptionCase{0, 1, true},
                                           OptionCase{0, 0, false}));

}  // namespace
}  // namespace scannertest
