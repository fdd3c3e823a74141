// The ATAC calibration answer: the limits by model, the values and their
// judgement.
#include <array>
#include <string>

#include "MeasureRig.h"
#include "measure/KeyboardStatus.h"

namespace {

using measuretest::ScriptedScannerTest;

// A 66-byte answer: byte 5 the finished flag, 16-26 Up, 27-37 Down.
qlntest::Bytes Answer(bool done, const std::array<int, 11>& up, const std::array<int, 11>& down)
{
    // The bytes not set below stay zero. Down starts at 27 because the eleven Up values fill 16 to
    // 26.
    qlntest::Bytes b(66, 0);
    b[5] = done ? 1 : 0;
    for (size_t k = 0; k < 11; ++k) {
        b[16 + k] = static_cast<uint8_t>(up[k]);
        b[27 + k] = static_cast<uint8_t>(down[k]);
    }
    return b;
}

// Eleven different values, so a shifted index shows up, and the largest, 110, is still below the
// smallest limit expected in these tests, 146.
constexpr std::array<int, 11> kLow{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};

class KeyboardStatusTest : public ScriptedScannerTest {};

TEST_F(KeyboardStatusTest, LimitsByFamilyModelLetterAndReducedMode)
{
    // Family 17 is outside group 2; family 5 and the group-0 families are in it.
    struct Case {
        int family;
        char letter;
        bool reduced;
        int upSet, downSet;
        int up, down;
    };
    // The override by model letter replaces the set values before the reduction: for Q the 150 and
    // 120 are dropped, and 182 is reduced to 146. The result is cut to a whole number after adding
    // 0.5. In group 2 the reduction has no effect.
    const Case cases[] = {
        {17, 'A', true, 184, 184, 147, 147},  // 184 x 0.8 + 0.5 = 147.7
        {17, 'A', false, 184, 184, 184, 184},
        {17, 'A', false, 150, 120, 150, 120},  // other models keep what was set
        {17, 'Q', false, 150, 120, 182, 182},
        {17, 'Q', true, 150, 120, 146, 146},   // 182 x 0.8 + 0.5 = 146.1
        {5, 'A', true, 150, 120, 184, 184},    // group 2: as set, the override 184
        {5, 'Q', true, 150, 120, 184, 184},    // the family wins over the letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " letter " << c.letter << " reduced " << c.reduced);
        SetFamily(c.family);
        Page(0xC0, 65) = static_cast<uint8_t>(c.letter);
        // The model letter was changed behind the scanner object's back, so its kept inquiry pages
        // must go before the limits are worked out.
        m_s.ClearInquiryPages();
        m_scanner.diagnostics.push_back({0, Answer(true, kLow, kLow)});
        KeyboardStatus k(&m_s);
        // The names don't show it, but the LowerThreshold pair carries the limit for Up and the
        // Threshold pair the one for Down.
        k.SetLowerThreshold(c.upSet);
        k.SetThreshold(c.downSet);
        k.SetReducedMode(c.reduced);
        EXPECT_EQ(k.Receive(), 0);
        EXPECT_EQ(k.GetLowerThreshold(), c.up);
        EXPECT_EQ(k.GetThreshold(), c.down);
    }
}

TEST_F(KeyboardStatusTest, ReceiveAsksFor66BytesAndIsReceivedReadsByteFive)
{
    // The answers are handed out in the order they are queued, so the first Receive gets the
    // unfinished one and the second the finished one.
    m_scanner.diagnostics.push_back({0, Answer(false, kLow, kLow)});
    m_scanner.diagnostics.push_back({0, Answer(true, kLow, kLow)});
    KeyboardStatus k(&m_s);
    EXPECT_EQ(k.Receive(), 0);
    const auto reads = m_scanner.Of("recvdiag");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 66);
    EXPECT_FALSE(k.IsReceived());
    EXPECT_EQ(k.Receive(), 0);
    EXPECT_TRUE(k.IsReceived());
}

TEST_F(KeyboardStatusTest, GettersAnswerOnlyAfterIsReceived)
{
    // Down differs from Up at every index, which proves that GetRawByte reads Up and GetByte reads
    // Down.
    m_scanner.diagnostics.push_back({0, Answer(true, kLow, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})});
    KeyboardStatus k(&m_s);
    ASSERT_EQ(k.Receive(), 0);
    EXPECT_EQ(k.GetRawByte(0), -1);
    EXPECT_EQ(k.GetByte(0), -1);
    EXPECT_FALSE(k.EvaluateLidSensor());
    // This call is more than a query: it makes the received values available. Before it the
    // getters give -1, although the answer has already arrived.
    EXPECT_TRUE(k.IsReceived());
    for (int n = 0; n < 11; ++n) {
        EXPECT_EQ(k.GetRawByte(n), kLow[static_cast<size_t>(n)]);
        EXPECT_EQ(k.GetByte(n), n + 1);
    }
    EXPECT_EQ(k.GetRawByte(11), -1) << "no value beyond the eleven";
    EXPECT_EQ(k.GetByte(-1), -1);
}

TEST_F(KeyboardStatusTest, EvaluateJudgesEveryValueAgainstItsLimit)
{
    // No limit is set in this test, so the built-in 184 applies: 183 passes and 184 fails.
    std::array<int, 11> atLimit = kLow;
    atLimit[4] = 184;
    std::array<int, 11> below = kLow;
    below[4] = 183;
    // Zeros are below the limit too, but a row made up of zeros alone must fail.
    const std::array<int, 11> zeros{};
    struct Case {
        const char* name;
        std::array<int, 11> up, down;
        bool expected;
    };
    const Case cases[] = {
        {"all below", kLow, kLow, true},
        {"one Up equal to its limit", atLimit, kLow, false},
        {"one Down equal to its limit", kLow, atLimit, false},
        {"one below by one", below, below, true},
        {"all Up zero", zeros, kLow, false},
        {"all Down zero", kLow, zeros, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.diagnostics.push_back({0, Answer(true, c.up, c.down)});
        KeyboardStatus k(&m_s);
        ASSERT_EQ(k.Receive(), 0);
        // The result is of no interest here, but without the call EvaluateLidSensor would answer
        // false for every case.
        k.IsReceived();
        EXPECT_EQ(k.EvaluateLidSensor(), c.expected);
    }
}

TEST_F(KeyboardStatusTest, WithoutScannerNothingIsRead)
{
    KeyboardStatus k;
    // The return code 0 does not prove that data came; IsReceived tells that.
    EXPECT_EQ(k.Receive(), 0);
    EXPECT_TRUE(m_scanner.Of("recvdiag").empty());
    EXPECT_FALSE(k.IsReceived());
}

TEST_F(KeyboardStatusTest, AFailedReadGivesItsCodeAndNoValues)
{
    m_scanner.diagnostics.push_back({0, Answer(true, kLow, kLow)});
    // The failing read carries a complete, finished answer, so the values must be dropped because
    // of the code and not because of their content.
    m_scanner.diagnostics.push_back({-5, Answer(true, kLow, kLow)});
    KeyboardStatus k(&m_s);
    ASSERT_EQ(k.Receive(), 0);
    ASSERT_TRUE(k.IsReceived());
    ASSERT_EQ(k.GetRawByte(0), 10);
    EXPECT_NE(k.Receive(), 0);
    EXPECT_EQ(k.GetRawByte(0), -1);
    EXPECT_EQ(k.GetByte(0), -1);
    EXPECT_FALSE(k.IsReceived()) << "the cleared answer is no finished calibration";
}

TEST_F(KeyboardStatusTest, TheValueTextsListMinusOneUntilEvaluatedAndClearingKeepsTheFlag)
{
    m_scanner.diagnostics.push_back({0, Answer(true, kLow, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})});
    KeyboardStatus k(&m_s);
    k.SetReducedMode(true);
    ASSERT_EQ(k.Receive(), 0);
    // The text is a heading and eleven lines, with -1 for a value not yet available.
    std::string unread = "Up\n";
    for (int n = 0; n < 11; ++n) unread += "-1\n";
    EXPECT_EQ(k.FormatUpValues(), unread);
    EXPECT_FALSE(k.IsEvaluated());
    ASSERT_TRUE(k.IsReceived());
    EXPECT_TRUE(k.IsEvaluated());
    EXPECT_EQ(k.FormatUpValues(), "Up\n10\n20\n30\n40\n50\n60\n70\n80\n90\n100\n110\n");
    EXPECT_EQ(k.FormatDownValues(), "Down\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    // Taken before ClearValues, to compare the limit afterwards.
    const int up = k.GetLowerThreshold();
    k.ClearValues();
    EXPECT_TRUE(k.IsEvaluated()) << "clearing keeps the flag";
    EXPECT_EQ(k.GetLowerThreshold(), up) << "and the limits";
    // The flag is still set, so the getter reads the cleared byte and gives 0, not the -1 of a
    // failed read.
    EXPECT_EQ(k.GetRawByte(3), 0);
    EXPECT_FALSE(k.IsReceived()) << "a cleared answer is no finished calibration";
    EXPECT_FALSE(k.EvaluateLidSensor()) << "all zero";
}

}  // namespace
