/*
 * Maps the dialogs' string numbers to fixed texts. The pointers refer to literals, so callers may
 * keep them and must not free them.
 */
#include "stitch/StitchStrings.h"

namespace stitch::strings {

const char* Text(int id) {
    switch (id) {
    case kNotPossibleOnError: return "Stitching is not possible\nwhen scanner returns error.";
    // A printf format: the caller has to fill in the two limits as ints.
    case kStitchValueRange: return "Stitch Value\nRange [%d,%d]";
    case kMovingPaper: return "Please wait.\nMoving paper.";
    case kSettingPictureInfo: return "Please wait.\nSetting picture info.";
    case kPleaseWaitScanning: return "Please wait while scanning.";
    case kGeneratingPictureNow: return "Please wait.\nGenerating picture.";
    case kPleaseWaitLoading: return "Please wait while loading.";
    case kGeneratingPicture: return "Please wait while\ngenerating picture.";
    // DefaultStitchFileName uses this without a fixed path, and OpenStitchFile proposes it in the
    // open dialog.
    case kDefaultFileName: return ".con";
    case kAllStitchFiles: return "*.con";
    case kStitchArea: return "Stitch Area";
    case kStitchFileFilter: return "Stitch file (*.CON)|*.con|*_STI.CON)|*_sti.con|All Files (*.*)|*.*||";
    case kUnableToPrint: return "Unable to print the document";
    case kPrinterSection: return "Printer Section";
    case kPrinting: return "Printing.\nPlease wait.";
    // The ampersand marks the shortcut letter on the button.
    case kAlignment: return "&Alignment";
    case kStopAlignment: return "Stop &Alignment";
    case kSheetWorn:
        return "The Stitch Test Sheet is so worn,\nthat determening the position\nof the horizontal line is not "
               "possible.\nAbandoning Cont. Scan.";
    case kNoSaveOfLoadedFile: return "It is not permited\nto save a loaded file\nunder a new name.";
    case kSavingStitchValues: return "Saving Stitch Values";
    case kVerticalAlignmentFirst:
        return "Your scanner's vertical alignment is not goot enought for the horizontal stitching, Please repeat "
               "vertical alignment.";
    case kNoAutoStitch: return "No AutoStitch available.";
    // An unknown id gives an empty text and not a null pointer, so callers can build a std::string
    // from the result without a check.
    default: return "";
    }
}

}  // namespace stitch::strings
