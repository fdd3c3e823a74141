// The Viewer's application object: takes the file name from the command
// line and runs the main dialog, which ends the program when it closes.
#pragma once
#include <string>
#include <vector>

#include "viewer/dialogs/ViewerDlg.h"

namespace qln::viewer {

// Every viewer of the build registers its runners here.
void RegisterBuiltViewers(ViewerRegistry& registry);

class CViewerApp {
public:
    explicit CViewerApp(const ViewerRegistry& registry) : m_dialog(registry) {}

    // Takes the file name from the arguments (the program's own left out)
    // and runs the main dialog modally; false: the program ends with it.
    bool InitInstance(const std::vector<std::string>& arguments);
    // Stores the name as InitInstance does, without running the dialog.
    void TakeCommandLine(const std::vector<std::string>& arguments);
    CViewerDlg& MainDialog() { return m_dialog; }

private:
    CViewerDlg m_dialog;
};

}  // namespace qln::viewer
