// The stitching test's texts by their numbers in the string table.
#pragma once

namespace stitch::strings {

inline constexpr int kNotPossibleOnError = 702;     // "Stitching is not possible\nwhen scanner returns error."
inline constexpr int kStitchValueRange = 703;       // "Stitch Value\nRange [%d,%d]"
inline constexpr int kMovingPaper = 710;            // "Please wait.\nMoving paper."
inline constexpr int kSettingPictureInfo = 711;     // "Please wait.\nSetting picture info."
inline constexpr int kPleaseWaitScanning = 712;     // "Please wait while scanning."
inline constexpr int kGeneratingPictureNow = 713;   // "Please wait.\nGenerating picture."
inline constexpr int kPleaseWaitLoading = 716;      // "Please wait while loading."
inline constexpr int kGeneratingPicture = 717;      // "Please wait while\ngenerating picture."
inline constexpr int kDefaultFileName = 718;        // ".con"
inline constexpr int kAllStitchFiles = 719;         // "*.con"
inline constexpr int kStitchFileFilter = 720;       // the open and save dialogs' filter
inline constexpr int kStitchArea = 722;             // "Stitch Area"
inline constexpr int kUnableToPrint = 728;          // "Unable to print the document"
inline constexpr int kPrinterSection = 729;         // "Printer Section"
inline constexpr int kPrinting = 730;               // "Printing.\nPlease wait."
inline constexpr int kAlignment = 731;              // "&Alignment"
inline constexpr int kStopAlignment = 732;          // "Stop &Alignment"
inline constexpr int kSheetWorn = 733;              // the worn test sheet's text
inline constexpr int kNoSaveOfLoadedFile = 735;     // "It is not permited\nto save a loaded file\nunder a new name."
inline constexpr int kSavingStitchValues = 737;     // "Saving Stitch Values"
inline constexpr int kVerticalAlignmentFirst = 738; // the horizontal stitching's request for vertical alignment
inline constexpr int kNoAutoStitch = 739;           // "No AutoStitch available."

// The text of a number above; empty for any other.
const char* Text(int id);

}  // namespace stitch::strings
