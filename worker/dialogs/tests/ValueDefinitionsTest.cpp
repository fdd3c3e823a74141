// The value-entry records' readers and the dialogs' rules, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dialogs/TaskGuiDlgModel.h"
#include "dialogs/ValueDefinitions.h"
#include "platform/run_program.h"
#include "qln_test_root.h"

using namespace qln::worker;

namespace {

// Only label and type are set. The answer fields keep their defaults, so whatever a test later
// reads from them was written by the code under test.
CValueDefinition Def(const char* label, int32_t type) {
  CValueDefinition d;
  d.label = label;
  d.type = type;
  return d;
}

RowAnswer Text(const char* text) {
  RowAnswer a;
  a.text = text;
  return a;
}

RowAnswer Yes() {
  RowAnswer a;
  a.yes = true;
  return a;
}

plat::RunResult Started(bool started) {
  plat::RunResult r;
  r.started = started;
  r.error = started ? 0 : 2;
  return r;
}

// `choices` is the expected out-parameter, checked for every type and not just for combos.
struct TypeCase {
  const char* text;
  int32_t code;
  const char* choices;
};

// Matching is case-sensitive, and any unknown text falls back to double: "Bool" and "comb" both
// give kValueDouble. Only a combo loses its prefix, so "combo,1,2,5," leaves ",1,2,5,"; every
// other text comes back whole.
TEST(ValueDefinitions, TypeTextsAreComparedExactly) {
  const TypeCase cases[] = {
      {"double", kValueDouble, "double"}, {"bool", kValueBool, "bool"},     {"combo,1,2,5,", kValueCombo, ",1,2,5,"},
      {"static", kValueStatic, "static"}, {"text", kValueText, "text"},     {"int", kValueInt, "int"},
      {"diff", kValueDiff, "diff"},       {"median", kValueMedian, "median"}, {"Bool", kValueDouble, "Bool"},
      {"comb", kValueDouble, "comb"},     {"", kValueDouble, ""},
  };
  for (const TypeCase& c : cases) {
    std::string choices;
    EXPECT_EQ(ClassifyValueType(c.text, choices), c.code) << c.text;
    EXPECT_EQ(choices, c.choices) << c.text;
  }
}

struct AnswerCase {
  const char* text;
  EntryCheck check;
  double value;
};

// A comma has its own result because the user gets a different message for it than for other bad
// input. Exponents, spaces and a misplaced minus are refused, while ".5" passes. 16777217 is 2^24
// + 1, the first whole number a float cannot hold, so this case fails if the value ever passes
// through single precision.
TEST(ValueDefinitions, DoubleAnswersOfTheFirstForm) {
  const AnswerCase cases[] = {
      {"1,5", EntryCheck::Comma, 0},       {"1.5.2", EntryCheck::Invalid, 0}, {"1e5", EntryCheck::Invalid, 0},
      {"-0.25", EntryCheck::Accepted, -0.25}, {"-", EntryCheck::Invalid, 0},  {"--5", EntryCheck::Invalid, 0},
      {"", EntryCheck::Invalid, 0},        {"12", EntryCheck::Accepted, 12},   {".5", EntryCheck::Accepted, 0.5},
      {"5-", EntryCheck::Invalid, 0},      {" 5", EntryCheck::Invalid, 0},     {"16777217", EntryCheck::Accepted, 16777217},
      {"0.1", EntryCheck::Accepted, 0.1},
  };
  for (const AnswerCase& c : cases) {
    // No accepted case expects -1, so a reader that accepts the text without storing a number is
    // caught.
    double value = -1.0;
    EXPECT_EQ(CheckDoubleAnswer(c.text, value), c.check) << c.text;
    if (c.check == EntryCheck::Accepted) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Unlike the double reader, this one reports "1,5" as plain Invalid and has no separate comma
// result.
TEST(ValueDefinitions, IntAnswersOfTheFirstForm) {
  const AnswerCase cases[] = {
      {"12.5", EntryCheck::Invalid, 0}, {"1,5", EntryCheck::Invalid, 0}, {"-3", EntryCheck::Accepted, -3},
      {"-", EntryCheck::Invalid, 0},    {"3-", EntryCheck::Invalid, 0},  {"42", EntryCheck::Accepted, 42},
  };
  for (const AnswerCase& c : cases) {
    double value = -1.0;
    EXPECT_EQ(CheckIntAnswer(c.text, value), c.check) << c.text;
    if (c.check == EntryCheck::Accepted) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ValueDefinitions, ComboOffersThePiecesCommasEndAndAcceptsOnlyThem) {
  // A piece counts only when a comma ends it, and the empty piece before the leading comma is
  // dropped.
  EXPECT_EQ(ComboItems(",1,2,5,"), (std::vector<std::string>{"1", "2", "5"}));
  // Without the closing comma the 5 is never ended, so it is not offered.
  EXPECT_EQ(ComboItems(",1,2,5"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(ComboItems("").empty());
  double value = 0;
  EXPECT_TRUE(CheckComboAnswer("2", ",1,2,5,", value));
  EXPECT_EQ(value, 2.0);
  EXPECT_FALSE(CheckComboAnswer("", ",1,2,5,", value));
  EXPECT_FALSE(CheckComboAnswer("3", ",1,2,5,", value));
  // A choice that is no number is refused.
  EXPECT_FALSE(CheckComboAnswer("a", ",a,b,", value));
}

TEST(ValueDefinitions, MessagesOfTheDialogs) {
  // The first two messages end with a full stop and the V2 text does not. AcceptAnswers reports
  // the former wording, AcceptPage the latter.
  EXPECT_EQ(CommaValueText("Width"), "Value contains comma ','.\nPlease use '.' in 'Width'.");
  EXPECT_EQ(InvalidValueText("Width"), "Invalid value in 'Width'.");
  EXPECT_EQ(InvalidValueTextV2("Width"), "Invalid value in 'Width'");
}

struct LineCase {
  const char* text;
  bool ok;
  int32_t type;
  bool hasLower;
  bool hasUpper;
};

// The fields are label;unit;type;lower;upper. Here the type ignores case, unlike the first form's.
// The unit may be empty but the label may not. Each limit is optional by itself: "Count;;INT;;3"
// has only an upper one. A limit that is present must be a plain decimal number, so "0x10", "inf"
// and "9.5x" refuse the whole key, though a leading space is tolerated.
TEST(ValueDefinitions, LineKeysOfTheSecondForm) {
  const LineCase cases[] = {
      {"Width;mm;double;9.5;10.5", true, kEntryDouble, true, true},
      {"Width;mm;Double", true, kEntryDouble, false, false},
      {"Count;;INT;;3", true, kEntryInt, false, true},
      {"x;;split", true, kEntrySplit, false, false},
      {"Width;mm;float", false, 0, false, false},
      {"Width;mm", false, 0, false, false},
      {";mm;double", false, 0, false, false},
      {"Width;mm;double;9.5x", false, 0, false, false},
      {"Width;mm;double;0x10", false, 0, false, false},
      {"Width;mm;double;inf", false, 0, false, false},
      {"Width;mm;double; 9.5", true, kEntryDouble, true, false},
  };
  for (const LineCase& c : cases) {
    CValueEntry entry;
    EXPECT_EQ(ParseLineKey(c.text, entry), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(entry.type, c.type) << c.text;
    EXPECT_EQ(entry.hasLower, c.hasLower) << c.text;
    EXPECT_EQ(entry.hasUpper, c.hasUpper) << c.text;
    EXPECT_EQ(entry.value, kValueNotEntered);
  }
  CValueEntry width;
  ASSERT_TRUE(ParseLineKey("Width;mm;double;9.5;10.5", width));
  EXPECT_EQ(width.label, "Width");
  EXPECT_EQ(width.unit, "mm");
  EXPECT_EQ(width.lower, 9.5);
  EXPECT_EQ(width.upper, 10.5);
}

struct IndexCase {
  const char* text;
  bool ok;
  std::vector<std::size_t> indexes;
};

// Texts count lines from one, results from zero: "2  4" gives {1, 3}. With four lines, 0 and 5 are
// out of range. A backwards range such as "4-2" is accepted and yields an empty list, so callers
// cannot take success to mean at least one index.
TEST(ValueDefinitions, IndexListsNameLinesFromOne) {
  const IndexCase cases[] = {
      {"1 2 3", true, {0, 1, 2}}, {"1-4", true, {0, 1, 2, 3}}, {"2  4", true, {1, 3}}, {"4-2", true, {}},
      {"3-", false, {}},          {"0", false, {}},            {"5", false, {}},        {"-1", false, {}},
      {"1-5", false, {}},         {"a", false, {}},            {"", false, {}},         {"1-2-3", false, {}},
      {"1-2000000000", false, {}},
  };
  for (const IndexCase& c : cases) {
    std::vector<std::size_t> indexes;
    EXPECT_EQ(ParseIndexListField({c.text}, 0, 4, indexes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(indexes, c.indexes) << c.text;
    }
  }
}

TEST(ValueDefinitions, TestAndOutputKeys) {
  CLimitEntry limit;
  // The fields are kind;lower;upper;lines. One limit may be left empty, but not both, as the
  // "median;;;1-4" case shows.
  ASSERT_TRUE(ParseTestKey("median;;5;1-4", 4, limit));
  EXPECT_EQ(limit.kind, 1);
  EXPECT_FALSE(limit.hasLower);
  EXPECT_TRUE(limit.hasUpper);
  EXPECT_EQ(limit.upper, 5.0);
  EXPECT_EQ(limit.values, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_FALSE(ParseTestKey("median;;;1-4", 4, limit));
  EXPECT_FALSE(ParseTestKey("mean;1;5;1", 4, limit));
  EXPECT_TRUE(ParseTestKey("VALUE;1;;2", 4, limit));

  COutputEntry output;
  // The fields are kind;index;lines. The output index is kept as written (12 stays 12), and
  // neither it nor the line list may be missing.
  ASSERT_TRUE(ParseOutputKey("StdevS;12;1 2 3", 3, output));
  EXPECT_EQ(output.kind, 2);
  EXPECT_EQ(output.index, 12);
  EXPECT_EQ(output.values.size(), 3u);
  EXPECT_TRUE(ParseOutputKey("average;3;1", 3, output));
  EXPECT_EQ(output.kind, 0);
  EXPECT_FALSE(ParseOutputKey("Sum;3;1", 3, output));
  EXPECT_FALSE(ParseOutputKey("Median;;1", 3, output));
  EXPECT_FALSE(ParseOutputKey("Median;x;1", 3, output));
  EXPECT_FALSE(ParseOutputKey("Median;3", 3, output));
}

TEST(ValueDefinitions, Statistics) {
  // For an even count MedianOf averages the two middle values, (2 + 3) / 2 = 2.5, while
  // UpperMedianOf takes the higher one, 3, from unsorted input.
  EXPECT_EQ(*MedianOf({1, 2, 3, 4}), 2.5);
  EXPECT_EQ(*UpperMedianOf({4, 1, 3, 2}), 3.0);
  EXPECT_EQ(*MedianOf({3, 1, 2}), 2.0);
  // The deviations -2, 0, 2 give a sum of squares of 8. The sample form divides by n - 1, so
  // sqrt(8 / 2) = 2; the population form below divides by n.
  EXPECT_EQ(*StdevSOf({2, 4, 6}), 2.0);
  EXPECT_NEAR(*StdevPOf({2, 4, 6}), std::sqrt(8.0 / 3.0), 1e-12);
  EXPECT_EQ(*AverageOf({2, 4, 6}), 4.0);
  // An empty optional stands for "no result", so it must be tested before dereferencing. The
  // sample deviation already needs two values.
  EXPECT_FALSE(MedianOf({}));
  EXPECT_FALSE(AverageOf({}));
  EXPECT_FALSE(StdevPOf({}));
  EXPECT_FALSE(StdevSOf({5}));
  // Nearly equal values far from zero: the sum of squares minus the squared
  // mean can round below zero; the deviations from the mean cannot.
  for (double base : {0.1 + 1e8, 1e15 + 1.0, 123456.789}) {
    const double s = *StdevPOf(std::vector<double>(7, base));
    EXPECT_FALSE(std::isnan(s)) << base;
    EXPECT_LT(s, 1e-6 * base) << base;
  }
}

TEST(ValueDefinitions, StreamNotation) {
  EXPECT_EQ(StreamNumber(12.5), "12.5");
  // Six significant digits are kept, and from 1e6 on the exponent form takes over.
  EXPECT_EQ(StreamNumber(1.0 / 3.0), "0.333333");
  EXPECT_EQ(StreamNumber(1e6), "1e+06");
  EXPECT_EQ(StreamNumber(-3), "-3");
}

TEST(TaskGuiDlgModel, RowsGrowTheFormByThePitch) {
  // The pitch is one and a half times the height, rounded down: 13 gives 19. The form already has
  // room for one row, so three rows add 2 * 30 = 60, and zero rows must not shrink it.
  EXPECT_EQ(RowPitch(20), 30);
  EXPECT_EQ(RowPitch(13), 19);
  EXPECT_EQ(ExtraHeight(30, 3), 60);
  EXPECT_EQ(ExtraHeight(30, 1), 0);
  EXPECT_EQ(ExtraHeight(30, 0), 0);
}

TEST(TaskGuiDlgModel, AcceptStopsAtTheFirstRefusedRow) {
  CValueDefinition a = Def("A", kValueDouble);
  CValueDefinition b = Def("B", kValueInt);
  CValueDefinition c = Def("C", kValueBool);
  std::vector<CValueDefinition*> rows{&a, &b, &c};
  // An empty optional means every row was accepted, hence the EXPECT_FALSE on success further
  // down. Rows are stored as they are checked: after the refusal in row 1, A already holds 1.5
  // while C is untouched.
  std::optional<Refusal> refusal = AcceptAnswers(rows, {Text("1.5"), Text("1,5"), Yes()});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->row, 1u);
  EXPECT_EQ(refusal->message, "Invalid value in 'B'.");
  EXPECT_EQ(a.value, 1.5);
  EXPECT_FALSE(c.answer);
  EXPECT_FALSE(AcceptAnswers(rows, {Text("1.5"), Text("7"), Yes()}));
  EXPECT_EQ(b.value, 7.0);
  EXPECT_TRUE(c.answer);
}

TEST(TaskGuiDlgModel, PagesStoreNumbersAndCheckTheLineLimits) {
  std::vector<CValueEntry> values(3);
  ASSERT_TRUE(ParseLineKey("Width;mm;double;9.5;10.5", values[1]));
  ASSERT_TRUE(ParseLineKey("Count;;int", values[2]));
  // The page covers entries 1 up to but not including 3, and the refusal's row counts within the
  // page, so row 1 is values[2].
  std::optional<Refusal> refusal = AcceptPage(values, 1, 3, {"10.6", "2.5"});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->row, 1u);
  EXPECT_EQ(refusal->message, "Invalid value in 'Count'");
  // 10.6 is stored although the upper limit is 10.5. AcceptPage checks only the notation; the
  // limits are left to AllWithinLimits.
  EXPECT_EQ(values[1].value, 10.6);
  EXPECT_FALSE(AcceptPage(values, 1, 3, {"10.6", " -3"}));
  EXPECT_EQ(values[2].value, -3.0);
  EXPECT_FALSE(AllWithinLimits(values, 1, 3));
  EXPECT_TRUE(AcceptPage(values, 1, 2, {"1e5x"}));
  // A value equal to the limit counts as within it.
  EXPECT_FALSE(AcceptPage(values, 1, 2, {"10.5"}));
  EXPECT_TRUE(AllWithinLimits(values, 1, 3));
  EXPECT_EQ(EntryLabel(values[1]), "Width (mm)");
  EXPECT_EQ(EntryLabel(values[2]), "Count");
}

TEST(TaskGuiDlgModel, HelpCommandArguments) {
  using Args = std::vector<std::string>;
  // Quotes group words and are stripped. The flag decides whether a command without arguments is
  // allowed; a web address goes to xdg-open with the text after the space dropped.
  EXPECT_EQ(*HelpCommandArguments("viewer -p \"a b\" c", false), (Args{"viewer", "-p", "a b", "c"}));
  EXPECT_FALSE(HelpCommandArguments("viewer", false));
  EXPECT_EQ(*HelpCommandArguments("viewer", true), (Args{"viewer"}));
  EXPECT_FALSE(HelpCommandArguments(" viewer", true));
  EXPECT_FALSE(HelpCommandArguments("", true));
  EXPECT_EQ(*HelpCommandArguments("https://help.example/page x", false), (Args{"xdg-open", "https://help.example/page"}));

  plat::testing::TempRoot root;
  const std::string document = root.sub("manual.pdf");
  { std::FILE* f = std::fopen(document.c_str(), "w"); std::fclose(f); }
  EXPECT_EQ(*HelpCommandArguments(document + " page", false), (Args{"xdg-open", document}));
}

// Start records the arguments before answering, so failed starts are recorded too. Run records
// nothing, which keeps `started` a list of detached starts only.
class RecordingRunner final : public plat::IProgramRunner {
 public:
  plat::RunResult Run(const std::vector<std::string>&) override { return {}; }
  plat::RunResult Start(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return Started(startSucceeds);
  }
  std::vector<std::vector<std::string>> started;
  bool startSucceeds = true;
};

TEST(TaskGuiDlgModel, HelpStartsDetachedAndReportsAFailedStart) {
  RecordingRunner runner;
  EXPECT_TRUE(RunHelpCommand("viewer page1", false, runner));
  ASSERT_EQ(runner.started.size(), 1u);
  EXPECT_EQ(runner.started[0], (std::vector<std::string>{"viewer", "page1"}));
  // Having nothing to start counts as success, and the unchanged size proves the runner was not
  // called.
  EXPECT_TRUE(RunHelpCommand("viewer", false, runner));  // nothing to start
  EXPECT_EQ(runner.started.size(), 1u);
  runner.startSucceeds = false;
  EXPECT_FALSE(RunHelpCommand("missing-help-program page", false, runner));
  // The real runner with a program that is not there.
  plat::SystemProgramRunner system;
  EXPECT_FALSE(RunHelpCommand("/nonexistent/help-program page", false, system));
}

}  // namespace
