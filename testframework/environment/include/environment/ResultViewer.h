// The result viewer "Scopel6" in the program's folder, which opens the data
// files the test items write: how it is started and what a failed start
// tells the person. The "&Load" dialogs of the items start it through
// OpenFileInViewer (operator/ResultViewer.h).
#pragma once
#include <string>
#include <vector>

inline constexpr char kResultViewerProgram[] = "Scopel6";

// The Windows filter form "text|pattern|...||" as Qt name filters
// ("text (pattern)"); the patterns of a pair are kept as written.
std::vector<std::string> QtFiltersOf(const std::string& windowsFilter);
// The viewer's argument vector: the program and the chosen path as one
// argument, blanks and all.
std::vector<std::string> ViewerArguments(const std::string& programFolder, const std::string& path);
// The box text of a failed viewer start by errno.
std::string ViewerFailureText(int error);
