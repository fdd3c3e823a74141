// The build's dialogs where it has Qt: each dialog is made, run and
// destroyed on the thread of the QApplication while the asking task waits;
// it works on a copy of the task's values, which go back to the task only
// when the dialog ended with OK.
#include <dlfcn.h>

#include <QApplication>
#include <QGuiApplication>
#include <QtGlobal>

#include "Sharedstate/Logger.h"
#include "dialogs/TaskGuiDialogs.h"
#include "dialogs/TaskGuiDlg.h"
#include "operator/QtOperatorPrompt.h"

namespace qln::worker {
namespace {

// Qt's libraries are not made to be unloaded: their start-up leaves data that
// their unload never frees. A host may unload this library (and with it the
// Qt libraries it brought in) and load it again, so once loaded they stay for
// the life of the process.
void KeepLoaded(const void* symbol) {
  Dl_info info{};
  if (::dladdr(symbol, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/')
    (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
const bool g_qtKeptLoaded = [] {
  KeepLoaded(reinterpret_cast<const void*>(&qVersion));
  KeepLoaded(reinterpret_cast<const void*>(&QGuiApplication::platformName));
  KeepLoaded(reinterpret_cast<const void*>(&QApplication::beep));
  return true;
}();

// Only ever touched on the application's thread.
bool g_dialogOpen = false;

class QtTaskGuiDialogs final : public ITaskGuiDialogs {
 public:
  End AskDefinitions(const std::string& title, const std::string& helpCommand,
                     std::vector<CValueDefinition*>& definitions) override {
    std::vector<CValueDefinition> copies;
    for (const CValueDefinition* d : definitions) copies.push_back(*d);
    End end = End::NotMade;
    const bool ran = op::RunOnApplicationThread([&] {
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
    if (!ran) Log_Msg_Txt("TaskGUI: no QApplication to show the dialog", title);
    if (end == End::Ok)
      for (std::size_t i = 0; i < definitions.size(); ++i) *definitions[i] = copies[i];
    return end;
  }

  End AskPage(const std::string& caption, const std::string& helpCommand, std::vector<CValueEntry>& values,
              std::size_t first, std::size_t end) override {
    std::vector<CValueEntry> copies = values;
    End result = End::NotMade;
    const bool ran = op::RunOnApplicationThread([&] {
      if (g_dialogOpen) return;
      g_dialogOpen = true;
      CTaskGuiDlg_v2 dialog(nullptr, caption, &copies, first, end);
      dialog.SetHelpCommand(helpCommand);
      dialog.InitDialog();
      result = dialog.exec() == QDialog::Accepted ? End::Ok : End::NotOk;
      g_dialogOpen = false;
    });
    if (!ran) Log_Msg_Txt("TaskGUI: no QApplication to show the dialog", caption);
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
