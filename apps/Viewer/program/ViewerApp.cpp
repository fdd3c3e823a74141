#include "ViewerApp.h"

#include "Sharedstate/Logger.h"

namespace qln::viewer {

void CViewerApp::TakeCommandLine(const std::vector<std::string>& arguments) {
    const std::string commandLine = CommandLineFromArguments(arguments);
    // Logging starts with the main dialog: these lines reach no file.
    if (!commandLine.empty()) {
        Log_Msg("Command Line Start");
        Log_Msg(commandLine);
        Log_Msg("Command Line End");
    }
    m_dialog.SetFileToLoad(FileNameFromArguments(arguments));
}

bool CViewerApp::InitInstance(const std::vector<std::string>& arguments) {
    TakeCommandLine(arguments);
    m_dialog.exec();
    return false;
}

}  // namespace qln::viewer
