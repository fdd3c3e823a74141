#include "stitch/StitchStrings.h"

namespace stitch::strings {

const char* Text(int id) {
    switch (id) {
    case kStitchValueRange: return "Stitch Value\nRange [%d,%d]";
    case kPleaseWaitLoading: return "Please wait while loading.";
    case kGeneratingPicture: return "Please wait while\ngenerating picture.";
    case kDefaultFileName: return ".con";
    case kStitchFileFilter: return "Stitch file (*.CON)|*.con|*_STI.CON)|*_sti.con|All Files (*.*)|*.*||";
    case kUnableToPrint: return "Unable to print the document";
    case kPrinterSection: return "Printer Section";
    case kPrinting: return "Printing.\nPlease wait.";
    case kNoSaveOfLoadedFile: return "It is not permited\nto save a loaded file\nunder a new name.";
    case kSavingStitchValues: return "Saving Stitch Values";
    default: return "";
    }
}

}  // namespace stitch::strings
