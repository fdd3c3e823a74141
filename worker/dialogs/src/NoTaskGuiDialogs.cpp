// The dialogs of a build without Qt: none can be made, so a value-entry
// task ends as cancelled, as it does where the dialog cannot be created.
#include "Sharedstate/Logger.h"
#include "dialogs/TaskGuiDialogs.h"

namespace qln::worker {
namespace {

class NoTaskGuiDialogs final : public ITaskGuiDialogs {
 public:
  End AskDefinitions(const std::string& title, const std::string&, std::vector<CValueDefinition*>&) override {
    Log_Msg_Txt("TaskGUI: this build has no dialogs; not asked", title);
    return End::NotMade;
  }
  End AskPage(const std::string& caption, const std::string&, std::vector<CValueEntry>&, std::size_t,
              std::size_t) override {
    Log_Msg_Txt("TaskGUI: this build has no dialogs; not asked", caption);
    return End::NotMade;
  }
};

}  // namespace

ITaskGuiDialogs& BuiltInTaskGuiDialogs() {
  static NoTaskGuiDialogs dialogs;
  return dialogs;
}

}  // namespace qln::worker
