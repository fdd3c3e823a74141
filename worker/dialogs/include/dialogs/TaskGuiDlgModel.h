// What the value-entry dialogs decide, without their widgets: which controls
// a row gets, the row pitch and growth of the form, which answers OK
// accepts, and the help command. The Qt dialogs hand their widgets' texts in
// and show what comes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ValueDefinitions.h"

namespace plat {
class IProgramRunner;
}

namespace qln::worker {

// The controls of a first-form row.
struct RowControls {
  bool frame = false;
  bool label = false;
  bool numberField = false;
  bool yesNo = false;
  bool combo = false;
  bool textField = false;
};
RowControls RowControlsOf(int32_t type);

// Row pitch: one and a half label heights, truncated.
int RowPitch(int labelHeight);
// How much taller than the form a dialog of `rows` rows is (0 for one row
// or none).
int ExtraHeight(int pitch, std::size_t rows);

// A row's answer as its widgets hold it.
struct RowAnswer {
  std::string text;      // number or text field
  bool yes = false;      // Yes/No pair
  std::string selected;  // drop-down list
};

// The first refused entry of an OK press: its row and the box's text.
struct Refusal {
  std::size_t row = 0;
  std::string message;
};

// OK of the first form: rows in order, each accepted answer stored in its
// definition; the first refused one ends the walk. None when every row was
// accepted. `answers` holds one entry per definition.
std::optional<Refusal> AcceptAnswers(const std::vector<CValueDefinition*>& definitions,
                                     const std::vector<RowAnswer>& answers);

// The label of a second-form row: the label, " (" unit ")" with a unit.
std::string EntryLabel(const CValueEntry& entry);
// OK of a second-form page over values [first, end): each number stored as
// soon as it reads; `texts` holds one text per row of the page.
std::optional<Refusal> AcceptPage(std::vector<CValueEntry>& values, std::size_t first, std::size_t end,
                                  const std::vector<std::string>& texts);
bool AllWithinLimits(const std::vector<CValueEntry>& values, std::size_t first, std::size_t end);

// The program and its arguments of a help command: split at the first blank,
// the parameters split at blanks with double quotes grouping. The first form
// does nothing without a blank; the second takes the whole command as the
// program then, and does nothing for a command that begins with a blank.
// A program that is a document (an existing file without the right to run
// it, or an address such as "https://...") is opened by "xdg-open" with it as
// the one argument.
std::optional<std::vector<std::string>> HelpCommandArguments(const std::string& command, bool secondForm);
// Starts the help command detached; false when it should have started and
// could not (the dialog then shows the command as "Unable to display help").
bool RunHelpCommand(const std::string& command, bool secondForm, plat::IProgramRunner& runner);

}  // namespace qln::worker
