// Fuzz target: the checks the scan accounting makes on text from outside: a
// caller's XML fragment (ValidXML), values escaped into records (XmlEscape),
// and the search for the first record to keep in an account file on disc.
// Input: one byte selecting the part, the rest its text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/account_file.h"
#include "accounting/account_xml.h"

using namespace qln::lowlevel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        const bool wellFormed = IsWellFormedXmlContent(text);
        // The caller's form: the text up to its first zero byte.
        const std::string terminated(text.substr(0, text.find('\0')));
        const bool valid = ValidXML(terminated.c_str());
        if (terminated.size() == text.size() && valid != wellFormed)
            std::abort();
        // Well-formed content stays well-formed inside a record.
        if (wellFormed && !IsWellFormedXmlContent("<scan>" + std::string(text) + "</scan>"))
            std::abort();
        (void)TrimText(text);
        break;
    }
    case 1: {
        // Any value, escaped, is character data in an element and in a quoted attribute.
        const std::string escaped = XmlEscape(text);
        if (!IsWellFormedXmlContent(escaped) || !IsWellFormedXmlContent("<v a=\"" + escaped + "\">" + escaped + "</v>") ||
            !IsWellFormedXmlContent("<v a='" + escaped + "'/>"))
            std::abort();
        if (!ValidXML(escaped.c_str()))
            std::abort();
        break;
    }
    default: {
        // An account file: the search ends on any content, and a place to cut
        // is inside the file.
        const std::string file(text);
        long calls = 0;
        auto readAt = [&](std::uint64_t offset, char* buffer, std::size_t n) -> long long {
            if (++calls > 1000000)
                std::abort();  // the search must end
            if (offset >= file.size())
                return 0;
            const std::size_t take = std::min<std::size_t>(n, file.size() - offset);
            std::memcpy(buffer, file.data() + offset, take);
            return static_cast<long long>(take);
        };
        const long long at = FindFirstRecordToKeep(readAt, "2024-06-11 00:00:00");
        if (at != 0 && at != -1 && (at < 0 || static_cast<std::uint64_t>(at) >= file.size()))
            std::abort();
        if (at > 0 && file.compare(static_cast<size_t>(at), 1, "<") != 0)
            std::abort();  // a cut starts at a record
        break;
    }
    }
    return 0;
}
