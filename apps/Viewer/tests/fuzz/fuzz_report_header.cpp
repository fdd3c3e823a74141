// Any text as the lines of a result file's head: each line through the
// header's line reader and the value parsers the result readers use. The
// lines are handed as views of one buffer, so a read past a line's end
// reads the next line's bytes, which the sanitizer cannot see: the parsers
// get a copy of the line that ends where the line ends.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <string_view>

#include "viewer/ReportHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qln::viewer::ReportHeader header;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const size_t length = end - start;
        // Exactly the line's bytes on the heap.
        std::unique_ptr<char[]> copy(new char[length > 0 ? length : 1]);
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(start),
                  text.begin() + static_cast<std::ptrdiff_t>(end), copy.get());
        const std::string_view line(copy.get(), length);
        header.ParseLine(line);
        double d = 0;
        int i = 0;
        qln::viewer::ReportHeader::ParseDoubleValue(line, "ScanWidth", d);
        qln::viewer::ReportHeader::ParseIntValue(line, "Sweep", i);
        qln::viewer::ReportHeader::ParseIntValue(line, "", i);
        start = end + 1;
    }
    const std::string written = header.Text();
    (void)written;
    return 0;
}
