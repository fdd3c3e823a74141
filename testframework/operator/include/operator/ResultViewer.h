// "&Load" of the test dialogs: the person chooses a data file and the result
// viewer is started on it, without waiting for it.
#pragma once
#include <string>

class QWidget;

// The start folder of the data-file dialogs: the saved working folder, or
// the fixed path when it is in use, made the current folder
// (ApplyWorkingFolder). When neither can be applied (nothing saved, or a
// folder that has gone away since) the current folder stays and is the start
// folder, with a closing "/"; a gone folder is never made again.
std::string FileDialogStartFolder();

// Proposes the name format (the default name when a fixed path is in use) in
// an open dialog (through the file dialog seam) at FileDialogStartFolder; on
// OK saves the working folder and starts the viewer from the program's
// folder with the chosen path as its only argument. A failed start is logged
// and shown (caption "Scopel6") with ViewerFailureText. The filter is the
// Windows form "text|pattern|...||", the extension "*.ext" or "ext".
void OpenFileInViewer(QWidget* parent, const std::string& nameFormat, const std::string& defaultExtension,
                      const std::string& filter, const std::string& defaultName);
