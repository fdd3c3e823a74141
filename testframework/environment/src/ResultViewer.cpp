/*
 * Prepares what is needed to pick a result file and open it in the viewer: dialog filters in Qt
 * form, the command line, and a text for a failed start. The functions share no state.
 */
#include "environment/ResultViewer.h"

#include <cerrno>

std::vector<std::string> QtFiltersOf(const std::string& windowsFilter)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (from < windowsFilter.size()) {
        const size_t bar = windowsFilter.find('|', from);
        const size_t end = bar == std::string::npos ? windowsFilter.size() : bar;
        parts.push_back(windowsFilter.substr(from, end - from));
        from = end + 1;
    }
    std::vector<std::string> filters;
    // Parts are taken in pairs of text and pattern, so "Text|*.txt|All|*.*" gives "Text (*.txt)"
    // and "All (*.*)". A last part without a partner is dropped, and an empty text ends the list.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;
        std::string text = parts[i];
        // Qt takes the patterns from the last parenthesis: drop the text's own.
        const size_t open = text.rfind(" (");
        if (open != std::string::npos && text.back() == ')')
            text.erase(open);
        filters.push_back(text + " (" + parts[i + 1] + ")");
    }
    return filters;
}

// The program comes first and the file second, as separate arguments, so spaces in the path need
// no quoting.
std::vector<std::string> ViewerArguments(const std::string& programFolder, const std::string& path)
{
    std::string program = programFolder;
    if (!program.empty() && program.back() != '/')
        program += '/';
    program += kResultViewerProgram;
    return {program, path};
}

std::string ViewerFailureText(int error)
{
    switch (error) {
    case ENOENT: return "File or path is not found ( Scopel6.exe )";
    case E2BIG: return "Argument list exceeds 1024 bytes";
    case ENOEXEC:
    case EACCES: return "Specified file is not executable or has invalid executable-file format";
    case ENOMEM: return "Not enough memory is available to execute new process";
    case EINVAL: return "mode argument is invalid";
    default: return "iResult = -1";
    }
}
