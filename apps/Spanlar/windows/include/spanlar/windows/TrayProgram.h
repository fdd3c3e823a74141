// The start of the program Spanlar once its application object exists: the
// person's boxes, SIGTERM, the core's start-up with the factory's tray
// window and the exit status. The program and the tests' host of it (which
// gives the window a driver) start the same way.
#pragma once

#include "operator/OperatorPrompt.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {

// Runs the program to its end with `prompt` answering for the person and
// `factory` making the window; answers the exit status (0 when the driver
// check ended the start: the box was shown, the end is quiet).
int RunTrayProgram(int argc, char** argv, CTrayWindowFactory& factory, op::OperatorPrompt& prompt);

}  // namespace qln::spanlar
