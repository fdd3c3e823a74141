#pragma once

#include <string_view>

namespace qln::worker {

// The test sheet a task needs, by the word a program file writes for it.
// The numbers are stored in progress files and handed to plug-ins: keep them.
using SheetKind = int;

inline constexpr SheetKind kNoSheetWord = -1;
inline constexpr SheetKind kSheetNone = 0;
inline constexpr SheetKind kSheetCalibration = 1;
inline constexpr SheetKind kSheetGrayPatch = 3;
inline constexpr SheetKind kSheetScaling = 4;
inline constexpr SheetKind kSheetScalingLeft = 14;
inline constexpr SheetKind kSheetScalingRight = 15;

// The kind of a sheet word, compared without case ("GrayPatch" is 3); any
// other text, the empty one included, gives kNoSheetWord.
SheetKind ParseSheetKind(std::string_view word);

}  // namespace qln::worker
