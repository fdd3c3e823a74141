// Arbitrary bytes through the scroll text control's line list: SetText's
// splitting and cut, AddLine's cut at a line feed and the entry limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "optotune/controls/TestControlMath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using qln::optotune::CTextLines;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTextLines lines;
    lines.SetText(text.c_str());
    const int count = lines.Count();
    if (count < 2 || count > CTextLines::kMaxEntries || lines.Line(0) != " " || lines.Line(count - 1) != " ")
        std::abort();
    for (int i = 0; i < count; ++i)
        if (lines.Line(i).size() >= CTextLines::kLineBuffer || lines.Line(i).find_first_of("\r\n") != std::string::npos)
            std::abort();
    // The same bytes as lines of a result list, split at every NUL.
    size_t start = 0;
    while (start < size) {
        const char* line = text.c_str() + start;
        const int before = lines.Count();
        const bool added = lines.AddLine(line, static_cast<uint32_t>(start), static_cast<int>(start % 5));
        if (added != (lines.Count() == before + 1) || lines.Count() > lines.Stored())
            std::abort();
        // An added line is cut at its line feed and followed by a blank.
        if (added && (lines.Stored() != lines.Count() + 1 || lines.Line(lines.Count()) != " " ||
                      lines.Line(lines.Count() - 1).find('\n') != std::string::npos))
            std::abort();
        start += std::char_traits<char>::length(line) + 1;
    }
    return 0;
}
