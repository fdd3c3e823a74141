// The text question of a worker host put to a person: a missing IT8
// reference file, asked for with the calibration program's IT8 reference
// file dialog.
#pragma once

#include <functional>

namespace qln::calibrate {
class CGetIT8ReferenceFileDlg;
}

namespace qln::examples {

// qln-it8-prompt NAME: the dialog for the reference file NAME, with its
// destination in the IT8 reference folder the worker reads beside the host
// program (this program lies beside the host). The file name the dialog
// answers (NAME, or "IT8DATA.IT8" for the generic reference) is printed on
// a line of its own; exit status 0. Cancel prints nothing and exits with 1,
// a bad command line or name with 2. `whenShown` runs once the dialog shows.
int RunIt8Prompt(int argc, char** argv,
                 const std::function<void(qln::calibrate::CGetIT8ReferenceFileDlg&)>& whenShown = {});

}  // namespace qln::examples
