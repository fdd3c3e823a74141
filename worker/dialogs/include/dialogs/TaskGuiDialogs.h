// How the value-entry tasks ask the operator: the Qt dialogs on the GUI
// thread (the host's QApplication, or the library's own) where the build has
// Qt, none where it has not; tests install a scripted stand-in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dialogs/ValueDefinitions.h"

namespace qln::worker {

// The error of a step that needs the operator's answer when no person can be
// asked (no display): "Error executing test.", never the cancel of error 120,
// so the run reports the failure instead of ending as cancelled.
inline constexpr int kNobodyToAskError = 1269;

class ITaskGuiDialogs {
 public:
  // NotMade: the dialog could not be made (a build without dialogs);
  // NoDisplay: no person can be asked, there is no display to show it on.
  enum class End { Ok, NotOk, NotMade, NoDisplay };
  virtual ~ITaskGuiDialogs() = default;
  // The first form: every definition in one dialog; on Ok the answers are
  // in the definitions, on any other end they are as they were.
  virtual End AskDefinitions(const std::string& title, const std::string& helpCommand,
                             std::vector<CValueDefinition*>& definitions) = 0;
  // The second form: one page of the values [first, end) (an empty page
  // when first == end); on Ok the page's numbers are in the values.
  virtual End AskPage(const std::string& caption, const std::string& helpCommand, std::vector<CValueEntry>& values,
                      std::size_t first, std::size_t end) = 0;
};

// The installed dialogs, or the build's own (Qt: the dialogs of
// CTaskGuiDlg and CTaskGuiDlg_v2; without Qt: every dialog is NotMade).
ITaskGuiDialogs& TaskGuiDialogs();
// Installs dialogs (not owned; null: the build's own); returns the previous.
ITaskGuiDialogs* SetTaskGuiDialogs(ITaskGuiDialogs* dialogs);
// The build's own dialogs.
ITaskGuiDialogs& BuiltInTaskGuiDialogs();

}  // namespace qln::worker
