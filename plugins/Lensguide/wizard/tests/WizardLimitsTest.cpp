// The wizard's limits from "Kaldor6.ini": defaults, values read, the window
// around the VPU target, what is written back and what is refused.
#include <gtest/gtest.h>

#include "WizardRig.h"
#include "environment/LegacySettings.h"
#include "lensguide/WizardLimits.h"

namespace {
using namespace wizardtest;

// LoadWizardLimits takes the limits from the section in Kaldor6.ini, stores them in the worker and
// writes defaults back for keys without a value. These tests write the file first, load, and then
// compare the worker's values, the file's text and the log. The two parsing tests further down
// need no fixture: they call the evaluation and the number parsers directly on strings.
class WizardLimitsTest : public WizardTest {
protected:
    // Reads through the ini reader, which drops the blanks in front of a value: a stored "   1.5"
    // comes back as "1.5". Where the blanks matter, FileHas looks at the raw text instead.
    std::string Read(const std::string& key)
    {
        std::string value;
        EXPECT_TRUE(ReadTestIniValue(kWizardLimitsSection, key, "MISSING", value)) << key;
        return value;
    }
    // The key's line as the file holds it.
    bool FileHas(const std::string& key, const std::string& text) const
    {
        // The line end is part of the search, so the text must be the whole value: "2" does not
        // match a line that holds "20". Both kinds of line end are accepted.
        return Kaldor6().find(key + "=" + text + "\r\n") != std::string::npos ||
               Kaldor6().find(key + "=" + text + "\n") != std::string::npos;
    }
};

TEST_F(WizardLimitsTest, AConfiguredVpuToleranceSetsTheWindowAndKeepsItsText)
{
    WriteProgramFile("Kaldor6.ini", "[Camera_Adjust_Wizard]\r\nVariation_VPU_Abs=2\r\n");
    ASSERT_TRUE(LoadWizardLimits(m_worker));
    EXPECT_DOUBLE_EQ(m_worker.m_dVariation_VPU_Abs.load(), 2.0);
    // The window lies evenly around a target of 8: a tolerance of 2 gives 8 - 2 = 6 and 8 + 2 =
    // 10.
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMin.load(), 6.0);
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMax.load(), 10.0);
    EXPECT_EQ(Read("Variation_VPU_Abs"), "2");
    EXPECT_TRUE(Logged("Read m_dVariation_VPU_Abs\n2\n") || Logged("Read m_dVariation_VPU_Abs\r\n2\r\n")) << LogText();
    // The keys that were missing got their defaults in the Part's format.
    // Each later write keeps the blanks of "%6.1f" in front of the values
    // written before it.
    EXPECT_TRUE(FileHas("Variation_SWU_Diff", "   0.5")) << Kaldor6();
    EXPECT_TRUE(FileHas("Variation_SWU_Abs", "   1.0"));
    EXPECT_TRUE(FileHas("Variation_VPU_Diff", "   1.0"));
    EXPECT_TRUE(FileHas("LogScanLength_Max", "20"));
    // The configured text stays "2"; it is not rewritten in the padded form with one decimal that
    // the defaults have.
    EXPECT_TRUE(FileHas("Variation_VPU_Abs", "2"));
}

TEST_F(WizardLimitsTest, WithoutAFileEveryKeyGetsItsDefault)
{
    ASSERT_TRUE(LoadWizardLimits(m_worker));
    EXPECT_TRUE(FileHas("Variation_VPU_Abs", "   1.5")) << Kaldor6();
    EXPECT_TRUE(FileHas("Variation_SWU_Diff", "   0.5")) << Kaldor6();
    EXPECT_EQ(Read("Variation_VPU_Abs"), "1.5");
    EXPECT_EQ(Read("LogScanLength_Max"), "20");
    // The default tolerance of 1.5 around 8 gives 6.5 to 9.5.
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMin.load(), 6.5);
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMax.load(), 9.5);
    EXPECT_EQ(m_worker.GetLogScanLength(), 20);
    // A limit that fell back to its default is not logged as read.
    EXPECT_FALSE(Logged("Read m_"));
}

TEST_F(WizardLimitsTest, ValuesReadSetTheWorkerAndAFractionStaysAsConfigured)
{
    // The second value has blanks in front, the form in which defaults are written, so a file the
    // wizard wrote itself can be read again.
    WriteProgramFile("Kaldor6.ini",
                     "[Camera_Adjust_Wizard]\r\nVariation_SWU_Diff=0.25\r\nVariation_SWU_Abs=   1.2\r\n"
                     "Variation_VPU_Abs=0.75\r\nVariation_VPU_Diff=3\r\nLogScanLength_Max=40\r\n");
    ASSERT_TRUE(LoadWizardLimits(m_worker));
    EXPECT_DOUBLE_EQ(m_worker.m_dVariation_SWU_Diff.load(), 0.25);
    EXPECT_DOUBLE_EQ(m_worker.m_dVariation_SWU_Abs.load(), 1.2);
    EXPECT_DOUBLE_EQ(m_worker.m_dVariation_VPU_Diff.load(), 3.0);
    // 8 - 0.75 = 7.25: the fraction reaches the window without being rounded.
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMin.load(), 7.25);
    EXPECT_EQ(m_worker.GetLogScanLength(), 40);
    EXPECT_EQ(Read("Variation_SWU_Diff"), "0.25");
    EXPECT_EQ(Read("LogScanLength_Max"), "40");
    for (const char* line : {"Read m_ptrCameraAdjustment_Thread->m_dVariation_SWU_Diff",
                             "Read m_ptrCameraAdjustment_Thread->m_dVariation_SWU_Abs", "Read m_dVariation_VPU_Abs",
                             "Read m_ptrCameraAdjustment_Thread->m_dVariation_VPU_Diff", "Read m_iLogScanLength_Max"})
        EXPECT_TRUE(Logged(line)) << line;
}

// "FALSE", an empty value and text that is not a number, for every key.
TEST_F(WizardLimitsTest, BadValuesOfEachKey)
{
    // Two kinds of bad value: "FALSE" and an empty value count as not set and are replaced in the
    // file by the default. The others are refused with a log line, and their text stays in the
    // file. In both cases the worker gets the default.
    const struct {
        const char* text;
        bool rewritten;  // the default written back
    } values[] = {{"FALSE", true}, {"", true}, {"abc", false}, {"-1", false}, {"nan", false}, {"1.5x", false}};
    for (int k = 0; k < kWizardLimitKeys; ++k) {
        const WizardLimitKey& key = WizardLimitKeyAt(k);
        for (const auto& v : values) {
            SCOPED_TRACE(std::string(key.key) + "=" + v.text);
            // The file holds only the key under test, so the other four are missing and take their
            // defaults in the same load.
            WriteProgramFile("Kaldor6.ini",
                             std::string("[Camera_Adjust_Wizard]\r\n") + key.key + "=" + v.text + "\r\n");
            // 99 is none of the defaults, so the checks below prove that the load stored every
            // value, and that nothing is left over from the round before.
            m_worker.m_dVariation_SWU_Diff.store(99);
            m_worker.m_dVariation_SWU_Abs.store(99);
            m_worker.m_dVariation_VPU_Abs.store(99);
            m_worker.m_dVariation_VPU_Diff.store(99);
            m_worker.SetLogScanLength(99);
            ASSERT_TRUE(LoadWizardLimits(m_worker));
            const WizardLimits defaults;
            EXPECT_DOUBLE_EQ(m_worker.m_dVariation_SWU_Diff.load(), defaults.swuDiff);
            EXPECT_DOUBLE_EQ(m_worker.m_dVariation_SWU_Abs.load(), defaults.swuAbs);
            EXPECT_DOUBLE_EQ(m_worker.m_dVariation_VPU_Abs.load(), defaults.vpuAbs);
            // The upper end follows from the default tolerance: 8 + 1.5 = 9.5.
            EXPECT_DOUBLE_EQ(m_worker.m_dVpuMax.load(), 9.5);
            EXPECT_DOUBLE_EQ(m_worker.m_dVariation_VPU_Diff.load(), defaults.vpuDiff);
            EXPECT_EQ(m_worker.GetLogScanLength(), defaults.logScanLength);
            if (v.rewritten)
                EXPECT_TRUE(FileHas(key.key, key.integer ? "20" : (k == 2 ? "   1.5" : (k == 0 ? "   0.5" : "   1.0"))))
                    << Kaldor6();
            else {
                // The refused text must still be there unchanged, so that the user's entry is not
                // lost.
                EXPECT_TRUE(FileHas(key.key, v.text)) << Kaldor6();
                EXPECT_TRUE(Logged(std::string(key.key) + ": \"" + v.text + "\" is not")) << LogText();
            }
        }
    }
}

TEST(WizardLimitParsing, WhatIsWrittenBackForMissingKeys)
{
    // The entries stand in the order of the keys: SWU_Diff, SWU_Abs, VPU_Abs, VPU_Diff,
    // LogScanLength_Max. An absent key is nullopt; "FALSE" and the empty string are treated the
    // same way.
    std::optional<std::string> texts[kWizardLimitKeys] = {std::string("0.25"), std::nullopt, std::string("FALSE"),
                                                           std::string(""), std::nullopt};
    const WizardLimitsOutcome out = EvaluateWizardLimits(texts);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Variation_SWU_Abs", "   1.0"},
        {"Variation_VPU_Abs", "   1.5"},
        {"Variation_VPU_Diff", "   1.0"},
        {"LogScanLength_Max", "20"}};
    // Order counts in this comparison. SWU_Diff has a valid text and so does not appear among the
    // writes.
    EXPECT_EQ(out.writes, expected);
    EXPECT_DOUBLE_EQ(out.limits.swuDiff, 0.25);
}

TEST(WizardLimitParsing, NumbersAndCounts)
{
    // A limit may be zero or a fraction, but not negative, not infinite and not followed by other
    // text. A count is stricter: "0" and "1e1" are numbers but not counts, and "2000000" is too
    // large for one. Blanks around the value and a plus sign are allowed for both. "0x10" and
    // "inf" are refused although strtod would take them, and "1e999" is beyond the range of a
    // double.
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<int> count;
    } cases[] = {
        {"2", 2.0, 2},
        {"   1.5", 1.5, std::nullopt},
        {" 20 ", 20.0, 20},
        {"+7", 7.0, 7},
        {"0", 0.0, std::nullopt},
        {"1e1", 10.0, std::nullopt},
        {"-0.5", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {"2000000", 2000000.0, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals, so an expected nullopt demands a refusal; a parsed 0 would not
        // pass for it.
        EXPECT_EQ(ParseLimitNumber(c.text), c.number);
        EXPECT_EQ(ParseLimitCount(c.text), c.count);
    }
}

}  // namespace
