// The stitching test's texts by their numbers in the string table.
#pragma once

namespace stitch::strings {

inline constexpr int kStitchValueRange = 703;       // "Stitch Value\nRange [%d,%d]"
inline constexpr int kPleaseWaitLoading = 716;      // "Please wait while loading."
inline constexpr int kGeneratingPicture = 717;      // "Please wait while\ngenerating picture."
inline constexpr int kDefaultFileName = 718;        // ".con"
inline constexpr int kStitchFileFilter = 720;       // the open and save dialogs' filter
inline constexpr int kUnableToPrint = 728;          // "Unable to print the document"
inline constexpr int kPrinterSection = 729;         // "Printer Section"
inline constexpr int kPrinting = 730;               // "Printing.\nPlease wait."
inline constexpr int kNoSaveOfLoadedFile = 735;     // "It is not permited\nto save a loaded file\nunder a new name."
inline constexpr int kSavingStitchValues = 737;     // "Saving Stitch Values"

// The text of a number above; empty for any other.
const char* Text(int id);

}  // namespace stitch::strings
