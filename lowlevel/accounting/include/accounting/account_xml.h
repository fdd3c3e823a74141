// XML helpers of the scan accounting: values placed into records are escaped,
// and a host's fragment is checked before it is added to a record, so that one
// bad value can never make the account file unreadable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qln::lowlevel {

// Longest caller text that is read looking for its terminator.
inline constexpr std::size_t kMaxXmlTextLength = 65536;

// The value as XML character data that fits in an element and in a quoted
// attribute: & < > ' " become references; bytes that are not valid UTF-8 and
// control characters XML does not allow become '?'.
std::string XmlEscape(std::string_view value);

// True when the text is well-formed XML content: it parses as the content of
// one element, its closing tags match, and it holds nothing a strict reader
// refuses (undefined entities, duplicate attributes, bad names, invalid
// UTF-8, forbidden control characters, declarations or document types).
// An empty text is valid.
bool IsWellFormedXmlContent(std::string_view text);

// The accounting's check of a caller's fragment, with its trace lines. A null
// text counts as empty; a text without terminator within kMaxXmlTextLength
// bytes is not valid.
bool ValidXML(const char* text);

// White space removed at both ends.
std::string TrimText(std::string_view text);

}  // namespace qln::lowlevel
