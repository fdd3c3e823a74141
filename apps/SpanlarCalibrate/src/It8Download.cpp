/*
 * Turns a downloaded IT8 chart reference into clean line-by-line text and stores it through an
 * atomic file. The writer opens its destination only after the text has passed the filter, so a
 * refused body never gets as far as the file.
 */
#include "calibrate/It8Download.h"

#include "platform/atomic_file.h"

namespace qln::calibrate {

std::optional<std::string> It8ReferenceText(std::string_view body) {
    if (body.size() > kMaxIt8DownloadBytes)
        return std::nullopt;
    std::string out;
    out.reserve(body.size());
    bool first = true;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(pos, end - pos);
        // For a last line without a line feed this gives body.size() + 1, which still ends the
        // loop.
        pos = end + 1;
        // The text of a line ends at its first zero byte, as a C string does.
        if (const std::size_t zero = line.find('\0'); zero != std::string_view::npos)
            line = line.substr(0, zero);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // An overlong line shrinks to two characters instead of failing. As the first non-empty
        // line it can then no longer match "IT8", so the whole body is refused.
        if (line.size() >= kIt8LineBuffer)
            line = line.substr(0, 2);
        if (line.empty())
            continue;
        if (first) {
            if (line.substr(0, 3) != "IT8")
                return std::nullopt;
            first = false;
        }
        out.append(line);
        out.push_back('\n');
    }
    // Still set when the body was empty or held nothing but blank lines.
    if (first)
        return std::nullopt;
    return out;
}

bool WriteIt8Reference(std::string_view body, const std::filesystem::path& destination) {
    const std::optional<std::string> text = It8ReferenceText(body);
    if (!text)
        return false;
    plat::AtomicFile file(destination.string(), 0644);
    return file.IsOpen() && file.Write(*text) && file.Commit();
}

}  // namespace qln::calibrate
