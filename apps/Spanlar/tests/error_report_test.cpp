// The error report entry: the report text, the block in the error log and
// the box.
#include <gtest/gtest.h>

#include <string>

#include "lowlevel/settings/data_folders.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ErrorReport.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace qln::errors;
using namespace spanlar_test;

// Checks how an error becomes text, log block and message box. FormatErrorText is tested by table:
// support and R&D errors of modules 57 and 100 get the support sentence, while user errors,
// warnings and the module 40 row keep their own text. 0x9C63 is 40035, a number above the signed
// 16-bit range that must still print as positive. The fixture's tests send reports through
// ReportError with a scripted prompt in place of a real box, and the last test empties the shared
// message store and fills it again.
TEST(FormatErrorText, CodeLineThenTheTextOrTheSupportSentence) {
    const struct {
        QlnResult code;
        const char* text;
        std::string expected;
    } cases[] = {
        {MakeQlnResult(57, 23, 2), "Internal", std::string("57-23\n") + kSupportText},
        {MakeQlnResult(57, 6, 1), "Support", std::string("57-6\n") + kSupportText},
        {MakeQlnResult(57, 1, 0), "User text", "57-1\nUser text"},
        {MakeQlnResult(57, 13, 3), "Warning text", "57-13\nWarning text"},
        {MakeQlnResult(40, 5, 2), "Low module", "40-5\nLow module"},
        {MakeQlnResult(100, 0x9C63, 1), "Scanner", std::string("100-40035\n") + kSupportText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatErrorText(c.code, c.text), c.expected) << std::hex << c.code;
}

class ErrorReport : public ::testing::Test {
protected:
    ErrorReport() : scoped(prompt) { SetErrorReportTexts("Spanlar", "5.1.0", "5.1.0.7"); }
    ~ErrorReport() override { SetErrorReportTexts("", "", ""); }
    fs::path Log() const { return qln::lowlevel::GetErrorLogFilePath(0); }
    InstalledRoot root;
    // Declared before scoped, which refers to it: members are destroyed in reverse, so the prompt
    // outlives its registration.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped;
};

TEST_F(ErrorReport, WithoutShowOneBlockIsAppendedAndNothingShown) {
    EXPECT_EQ(ReportError(MakeResultCode(1), "ignored", kBoxIconError, false), kAnswerNone);
    EXPECT_TRUE(prompt.Asked().empty());
    const std::string log = ReadAll(Log());
    // Unlike the error list's heading, the log keeps the full "5.1.0".
    EXPECT_NE(log.find("Application : Spanlar 5.1.0, 5.1.0.7."), std::string::npos) << log;
    // The line end matters: without it "57-13" would match too.
    EXPECT_NE(log.find("Error       : 57-1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Message     : 57-1\nignored"), std::string::npos) << log;
    // First and last match coincide, so exactly one block was written; the check above rules out
    // that both are npos.
    EXPECT_EQ(log.find("Application :"), log.rfind("Application :"));
    EXPECT_NE(log.find(std::string(80, '-')), std::string::npos);
}

TEST_F(ErrorReport, WithShowTheBoxIsAskedAndItsAnswerReturned) {
    prompt.Push(qln::op::Answer::No);
    const int answer = ReportError(MakeResultCode(13), "The language file", kBoxYesNo | kBoxIconWarning, true);
    EXPECT_EQ(answer, kAnswerNo);
    // A copy, so the second report at the end does not add to it.
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Spanlar");
    EXPECT_EQ(asked[0].text, "57-13\nThe language file");
    EXPECT_EQ(asked[0].buttons, qln::op::Buttons::YesNo);
    EXPECT_EQ(asked[0].icon, qln::op::Icon::Warning);
    EXPECT_NE(ReadAll(Log()).find("57-13"), std::string::npos);
    // No answer is queued for this one, and the OK box still yields kAnswerOk.
    EXPECT_EQ(ReportApplicationError(MakeResultCode(1), "again", kBoxOk, true), kAnswerOk);
}

TEST(ClearErrorReportTables, EmptiesBothMapsOfTheStore) {
    CQlnWinErrors& store = AppErrorStore();
    InitResultCodeTable();
    // Without entries beforehand the zero counts below would prove nothing.
    ASSERT_GT(store.ProgramTextCount(), 0u);
    // Filled again afterwards for the other tests of the process.
    ClearErrorReportTables();
    EXPECT_EQ(store.ProgramTextCount(), 0u);
    EXPECT_EQ(store.TranslationCount(), 0u);
    RegisterAppMessages(AppMessageTable(), kAppModule, store, &FindAppString);
}

}  // namespace
