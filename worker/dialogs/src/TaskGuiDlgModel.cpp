/*
 * Decides what a value-entry dialog shows and what becomes of its input, without touching a
 * widget. Row types are mapped to controls and heights; typed texts are then checked and stored
 * row by row until the first refusal, which carries the row and the text to show. The limit test
 * reads the stored values, so it belongs after AcceptPage. Help commands are split into arguments
 * and started through the runner passed in.
 */
#include "dialogs/TaskGuiDlgModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/run_program.h"

namespace qln::worker {
namespace {

constexpr std::size_t kTextAnswerLength = 254;
constexpr std::size_t kNumberTextLength = 63;

// An address or an existing file that may not be run: the desktop opens it.
bool IsDocument(const std::string& program) {
  if (program.find("://") != std::string::npos) return true;
  struct stat info {};
  // The name is looked up as a path, not along PATH, so a bare program name that is no file in the
  // working directory counts as a program.
  if (::stat(program.c_str(), &info) != 0) return false;
  return !S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0;
}

}  // namespace

// Types without a case, such as kValueDiff, get no controls at all.
RowControls RowControlsOf(int32_t type) {
  RowControls c;
  switch (type) {
    case kValueDouble:
    case kValueInt:
      c.frame = c.label = c.numberField = true;
      break;
    case kValueBool:
      c.frame = c.label = c.yesNo = true;
      break;
    case kValueCombo:
      c.frame = c.label = c.combo = true;
      break;
    case kValueStatic:
      c.label = true;
      break;
    case kValueText:
      c.textField = true;
      break;
    default:
      break;
  }
  return c;
}

// The fraction is dropped: a label height of 13 gives 19.5 and so 19.
int RowPitch(int labelHeight) { return static_cast<int>(1.5 * labelHeight); }

// The first row adds nothing: 3 rows at pitch 19 add 38. The test also keeps rows - 1 from
// wrapping round at zero rows.
int ExtraHeight(int pitch, std::size_t rows) {
  return rows > 1 ? pitch * static_cast<int>(rows - 1) : 0;
}

// Rows ahead of the refused one keep their new values, so a refusal does not undo the earlier part
// of the entry.
std::optional<Refusal> AcceptAnswers(const std::vector<CValueDefinition*>& definitions,
                                     const std::vector<RowAnswer>& answers) {
  for (std::size_t i = 0; i < definitions.size() && i < answers.size(); ++i) {
    CValueDefinition& d = *definitions[i];
    const RowAnswer& a = answers[i];
    switch (d.type) {
      case kValueDouble:
      case kValueInt: {
        double value = 0.0;
        const EntryCheck check = d.type == kValueDouble ? CheckDoubleAnswer(a.text, value) : CheckIntAnswer(a.text, value);
        // An int row gets the general text even for "1,5", since CheckIntAnswer reports a comma as
        // Invalid.
        if (check == EntryCheck::Comma && d.type == kValueDouble) return Refusal{i, CommaValueText(d.label)};
        if (check != EntryCheck::Accepted) return Refusal{i, InvalidValueText(d.label)};
        d.value = value;
        break;
      }
      case kValueBool:
        d.answer = a.yes;
        break;
      case kValueCombo: {
        double value = 0.0;
        if (!CheckComboAnswer(a.selected, d.choices, value)) return Refusal{i, InvalidValueText(d.label)};
        d.value = value;
        break;
      }
      case kValueText:
        d.text = a.text.substr(0, kTextAnswerLength);
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::string EntryLabel(const CValueEntry& entry) {
  return entry.unit.empty() ? entry.label : entry.label + " (" + entry.unit + ")";
}

std::optional<Refusal> AcceptPage(std::vector<CValueEntry>& values, std::size_t first, std::size_t end,
                                  const std::vector<std::string>& texts) {
  for (std::size_t k = first; k < end && k < values.size(); ++k) {
    CValueEntry& entry = values[k];
    // k counts in the whole list and row within the page: with first at 2, entry 3 is row 1. The
    // texts and the Refusal both use row. A missing text reads as empty and is refused.
    const std::size_t row = k - first;
    const std::string text = row < texts.size() ? texts[row].substr(0, kNumberTextLength) : std::string();
    std::optional<double> number;
    if (entry.type == kEntryInt) {
      if (const std::optional<int32_t> n = ParseWholeInt(text)) number = *n;
    } else {
      number = ParseWholeDouble(text);
    }
    if (!number) return Refusal{row, InvalidValueTextV2(EntryLabel(entry))};
    entry.value = *number;
  }
  return std::nullopt;
}

bool AllWithinLimits(const std::vector<CValueEntry>& values, std::size_t first, std::size_t end) {
  for (std::size_t k = first; k < end && k < values.size(); ++k)
    if (OutsideLineLimits(values[k])) return false;
  return true;
}

// No result means there is nothing to run. The first form needs a blank in the command, so
// "viewer" alone gives nothing there but runs in the second form, which in turn turns down a
// leading blank.
std::optional<std::vector<std::string>> HelpCommandArguments(const std::string& command, bool secondForm) {
  const std::size_t blank = command.find(' ');
  if (blank == std::string::npos && !secondForm) return std::nullopt;
  if (secondForm && blank == 0) return std::nullopt;
  if (command.empty()) return std::nullopt;
  const std::string program = command.substr(0, blank);
  // A document is opened by itself; whatever follows the first blank is dropped.
  if (IsDocument(program)) return std::vector<std::string>{"xdg-open", program};
  std::vector<std::string> argv{program};
  if (blank != std::string::npos)
    for (std::string& parameter : plat::SplitCommandLine(command.substr(blank + 1))) argv.push_back(std::move(parameter));
  return argv;
}

// Nothing to run counts as success, so false is left for a start that failed.
bool RunHelpCommand(const std::string& command, bool secondForm, plat::IProgramRunner& runner) {
  const std::optional<std::vector<std::string>> argv = HelpCommandArguments(command, secondForm);
  if (!argv) return true;
  return runner.Start(*argv).started;
}

}  // namespace qln::worker
