// The build's dialogs where it has Qt: each dialog is made, run and
// destroyed on the GUI thread (op::RunOnGuiThread) while the asking task waits;
// it works on a copy of the task's values, which go back to the task only
// when the dialog ended with OK.
#include <QDialog>

#include "Sharedstate/Logger.h"
#include "dialogs/TaskGuiDialogs.h"
#include "dialogs/TaskGuiDlg.h"
#include "operator/QtOperatorPrompt.h"

namespace qln::worker {
namespace {

// Only ever touched on the application's thread.
bool g_dialogOpen = false;

class QtTaskGuiDialogs final : public ITaskGuiDialogs {
 public:
  End AskDefinitions(const std::string& title, const std::string& helpCommand,
                     std::vector<CValueDefinition*>& definitions) override {
    std::vector<CValueDefinition> copies;
    for (const CValueDefinition* d : definitions) copies.push_back(*d);
    End end = End::NotMade;
    const op::GuiRun ran = op::RunOnGuiThread([&] {
      if (g_dialogOpen) return;
      g_dialogOpen = true;
      std::vector<CValueDefinition*> rows;
      for (CValueDefinition& d : copies) rows.push_back(&d);
      CTaskGuiDlg dialog(nullptr);
      dialog.SetTitle(title);
      dialog.SetHelpCommand(helpCommand);
      dialog.SetDefinitions(&rows);
      dialog.InitDialog();
      end = dialog.exec() == QDialog::Accepted ? End::Ok : End::NotOk;
      g_dialogOpen = false;
    });
    if (ran == op::GuiRun::NoDisplay) return End::NoDisplay;
    if (ran == op::GuiRun::NotRun) Log_Msg_Txt("TaskGUI: the dialog ended with its GUI thread", title);
    if (end == End::Ok)
      for (std::size_t i = 0; i < definitions.size(); ++i) *definitions[i] = copies[i];
    return end;
  }

  End AskPage(const std::string& caption, const std::string& helpCommand, std::vector<CValueEntry>& values,
              std::size_t first, std::size_t end) override {
    std::vector<CValueEntry> copies = values;
    End result = End::NotMade;
    const op::GuiRun ran = op::RunOnGuiThread([&] {
      if (g_dialogOpen) return;
      g_dialogOpen = true;
      CTaskGuiDlg_v2 dialog(nullptr, caption, &copies, first, end);
      dialog.SetHelpCommand(helpCommand);
      dialog.InitDialog();
      result = dialog.exec() == QDialog::Accepted ? End::Ok : End::NotOk;
      g_dialogOpen = false;
    });
    if (ran == op::GuiRun::NoDisplay) return End::NoDisplay;
    if (ran == op::GuiRun::NotRun) Log_Msg_Txt("TaskGUI: the dialog ended with its GUI thread", caption);
    if (result == End::Ok) values = copies;
    return result;
  }
};

}  // namespace

ITaskGuiDialogs& BuiltInTaskGuiDialogs() {
  static QtTaskGuiDialogs dialogs;
  return dialogs;
}

}  // namespace qln::worker
