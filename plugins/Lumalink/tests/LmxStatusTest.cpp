// The board's report through the condition tables, the judging with its
// 4 s hold, and the result texts, byte for byte.
#include <gtest/gtest.h>

#include <initializer_list>

#include "lumalink/LmxStatus.h"

namespace {

using lumalink::LmxBoard;
using lumalink::LmxStatus;

// Builds a report without a scanner. The status word is split low byte first, so 0x0400 puts 0x00
// in byte 7 and 0x04 in byte 8. The letter is stored even for a board said to have none, which
// lets the tests check that it is then ignored.
LmxStatus Report(LmxBoard board, uint8_t variant, uint8_t revision, uint16_t status, uint8_t letter)
{
    LmxStatus s;
    s.SetBoard(board);
    s.m_report[4] = 1;
    s.m_report[5] = variant;
    s.m_report[6] = revision;
    s.m_report[7] = static_cast<uint8_t>(status);
    s.m_report[8] = static_cast<uint8_t>(status >> 8);
    s.m_report[9] = letter;
    return s;
}

// Generation 9, family 17, with a letter; together with letter 'G' in the report this selects the
// six-row table.
constexpr LmxBoard kG9{9, 17, true};

TEST(LmxStatus, DefaultsBeforeAnyReport)
{
    LmxStatus s;
    for (int i = 0; i < LmxStatus::kConditions; ++i) {
        EXPECT_EQ(s.m_conditions[static_cast<size_t>(i)].text, "Default text " + std::to_string(i));
        EXPECT_EQ(s.m_conditions[static_cast<size_t>(i)].bit, -1);
    }
    EXPECT_FALSE(s.IsResultAvailable());
}

// The cases differ in what picks the names: letter, generation and family. Generation 7 carries a
// 'G' in byte 9 on purpose and must still get the four-row table, because its board has no letter.
TEST(LmxStatus, ConditionTablesByBoardGenerationAndFamily)
{
    struct Case {
        const char* name;
        LmxBoard board;
        uint8_t letter;
        std::initializer_list<const char*> texts;
        std::initializer_list<int> bits;
    };
    const Case cases[] = {
        {"board G", kG9, 'G',
         {"Safety Switch", "Lamp fail", "Light detatched", "Lamp warning", "FAN4 fault", "FAN3 fault"},
         {10, 11, 12, 13, 14, 15}},
        {"generation 7, no letter", {7, 17, false}, 'G',
         {"Lamp Unit attached", "Light Level", "FAN4", "FAN3", "Default text 4", "Default text 5"},
         {12, 13, 14, 15, -1, -1}},
        {"generation 8, letter H", {8, 17, true}, 'H',
         {"Lamp Unit attached", "Light Level", "FAN4", "FAN3", "Default text 4", "Default text 5"},
         {12, 13, 14, 15, -1, -1}},
        {"generation 9, letter H", {9, 17, true}, 'H',
         {"Lamp Unit attached", "Light Level", "FAN 2", "FAN 1", "Default text 4", "Default text 5"},
         {12, 13, 14, 15, -1, -1}},
        {"family 11", {9, 11, true}, 'H',
         {"Lamp Unit attached", "Light Level", "FAN", "FAN 1", "Default text 4", "Default text 5"},
         {12, 13, 14, 15, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LmxStatus s = Report(c.board, 'A', 12, 0, c.letter);
        s.SetUpConditions();
        size_t i = 0;
        for (const char* text : c.texts) EXPECT_EQ(s.m_conditions[i++].text, text);
        i = 0;
        for (int bit : c.bits) EXPECT_EQ(s.m_conditions[i++].bit, bit);
        // Only the safety switch is good with its bit set, and only board G has it in row 0.
        EXPECT_EQ(s.m_conditions[0].inverted, std::string(c.name) == "board G");
        // The first fan row is 4 on board G and 2 on the others; fan rows are the ones with a
        // hold.
        EXPECT_TRUE(s.m_conditions[c.board.hasLetter && c.letter == 'G' ? 4u : 2u].held);
    }
}

TEST(LmxStatus, TheSafetySwitchIsGoodOnlyWhileItsBitIsSet)
{
    // 0x0400 is bit 10 alone: the inverted switch row is good because its bit is set, the other
    // five because theirs are clear.
    LmxStatus s = Report(kG9, 'A', 12, 0x0400, 'G');
    s.SetUpConditions();
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(s.Judge(i, 10000)) << i;
    s.m_report[8] = 0x00;
    EXPECT_FALSE(s.Judge(0, 10000)) << "switch open";
    // Bits 10 and 11 together: the switch stays closed, so only the lamp bit is new.
    s.m_report[8] = 0x04 | 0x08;
    EXPECT_FALSE(s.Judge(1, 10000)) << "lamp fail";
}

TEST(LmxStatus, AFanFaultSeenOnceIsHeldFor4000Ms)
{
    // 0x0400 | 0x4000 keeps the switch closed and sets bit 14, the FAN4 row at index 4.
    LmxStatus s = Report(kG9, 'A', 12, 0x0400 | 0x4000, 'G');
    s.SetUpConditions();
    EXPECT_FALSE(s.Judge(4, 5000)) << "FAN4 fault in the report";
    // The bit is gone from the report from here on, so the verdicts at 6000 and 8999 rest on the
    // time stored at 5000.
    s.m_report[8] = 0x04;
    EXPECT_FALSE(s.Judge(4, 6000));
    EXPECT_FALSE(s.Judge(4, 8999)) << "3999 ms later";
    EXPECT_TRUE(s.Judge(4, 9000)) << "4000 ms later";
    // The expired hold is cleared, not just passed over, so the next call starts without a memory
    // of the fault.
    EXPECT_EQ(s.m_conditions[4].lastSeenMs, 0u);
    EXPECT_TRUE(s.Judge(4, 9001));
    EXPECT_TRUE(s.Judge(2, 9001)) << "an unheld condition follows its bit at once";
}

// Whole strings are compared, tabs and blanks included, so a change of spacing fails too.
// Revisions 7, 34 and 255 cover the two-digit form: "07", "34", and "255" from 25 and 5. The
// family 11 case has letter 'G' and must still get the short text; its 0x6000 sets bits 13 and 14,
// which print as two ones.
TEST(LmxStatus, ResultTextsByteForByte)
{
    struct Case {
        const char* name;
        LmxBoard board;
        uint8_t variant, revision;
        uint16_t status;
        uint8_t letter;
        const char* text;
    };
    const Case cases[] = {
        {"no board letter", {7, 17, false}, 3, 12, 0xF000, 'G',
         "Result:\nLMx board variant\t3\nLMx board revision\t12\nStatus\t\t\t0xF000 \nLight detatched\t\t1 "
         "\nLamp saturation warning\t1 \nFAN4 fault\t\t1 \nFAN3 fault\t\t1"},
        {"board G", kG9, 'A', 255, 0x0400, 'G',
         "Result:\nBoard \tLMGA255\nStatus\t\t\t0x400 \nSafety Switch\t\t1 \nLamp fail\t\t0 \nLight detatched\t\t0 "
         "\nLamp warning\t\t0 \nFAN4 fault\t\t0 \nFAN3 fault\t\t0"},
        {"generation 9, letter H", {9, 17, true}, 'B', 7, 0x4000, 'H',
         "Result:\nBoard \tLMB07\nStatus\t\t\t\t0x4000 \nLight detached\t\t\t0 \nLamp saturation warning\t0 "
         "\nFAN 2 fault\t\t\t1 \nFAN 1 fault\t\t\t0"},
        {"generation 8, letter H", {8, 17, true}, 'B', 34, 0x8000, 'H',
         "Result:\nBoard \tLMHB34\nStatus\t\t\t0x8000 \nLight detached\t\t0 \nLamp saturation warning\t0 "
         "\nFAN4 fault\t\t0 \nFAN3 fault\t\t1"},
        {"family 11", {9, 11, true}, 'C', 41, 0x6000, 'G',
         "Result:\nBoard \t\t\t\tLMC41\nStatus\t\t\t\t0x6000 \nLamp saturation warning\t1 \nFAN fault\t\t\t1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ResultText needs no SetUpConditions before it, as it reads the report and the board
        // directly.
        EXPECT_EQ(Report(c.board, c.variant, c.revision, c.status, c.letter).ResultText(), c.text);
    }
}

TEST(LmxStatus, AConditionWithoutABitAndIndexesOutsideTheTableAreNeverRead)
{
    // With all 16 bits set, a row that looked at any real bit would be judged a fault; row 4 comes
    // out good because bit -1 is not looked up.
    LmxStatus s = Report({7, 17, false}, 1, 1, 0xFFFF, 0);
    s.SetUpConditions();
    EXPECT_TRUE(s.Judge(4, 1000)) << "bit -1 reads clear";
    // Outside the table the answer is false, the same as for a fault, and no element is touched.
    EXPECT_FALSE(s.Judge(-1, 1000));
    EXPECT_FALSE(s.Judge(6, 1000));
    EXPECT_EQ(s.Letter(), 0) << "no letter without the board letter";
}

}  // namespace
