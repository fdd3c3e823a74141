#include "accounting/account_xml.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/trace_stream.h"

namespace qln::lowlevel {

namespace {

// Length of the UTF-8 sequence at text[i] and its code point; 0 when the bytes
// there are not a valid, shortest-form sequence.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n;
  std::uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool IsXmlChar(std::uint32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  return cp != 0xFFFE && cp != 0xFFFF;
}

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsXmlName(const char* name, std::size_t size) {
  if (size == 0 || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (std::size_t i = 1; i < size; ++i)
    if (!IsNameChar(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// A reference starting at text[i] ('&'): its length, or 0 when it is not one
// that a reader without a document type knows.
std::size_t ReferenceLength(std::string_view text, std::size_t i) {
  const std::size_t semi = text.find(';', i);
  if (semi == std::string_view::npos || semi - i > 12) return 0;
  const std::string_view body = text.substr(i + 1, semi - i - 1);
  if (body == "amp" || body == "lt" || body == "gt" || body == "apos" || body == "quot") return semi - i + 1;
  if (body.size() < 2 || body[0] != '#') return 0;
  std::uint32_t value = 0;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || !IsXmlChar(value)) return 0;
  return semi - i + 1;
}

// Lexical rules the parser below does not check: characters, references,
// comments, character data sections, '<' in attribute values, "]]>" in text.
bool LexicallySound(std::string_view text) {
  std::size_t i = 0;
  bool inTag = false;
  char quote = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = Utf8Sequence(text, i, cp);
    if (n == 0 || !IsXmlChar(cp)) return false;
    const char c = text[i];
    if (!inTag) {
      if (text.compare(i, 4, "<!--") == 0) {
        const std::size_t end = text.find("--", i + 4);
        if (end == std::string_view::npos || text.compare(end, 3, "-->") != 0) return false;
        for (std::size_t k = i + 4; k < end;) {  // the comment's characters
          const std::size_t m = Utf8Sequence(text, k, cp);
          if (m == 0 || !IsXmlChar(cp)) return false;
          k += m;
        }
        i = end + 3;
        continue;
      }
      if (text.compare(i, 9, "<![CDATA[") == 0) {
        const std::size_t end = text.find("]]>", i + 9);
        if (end == std::string_view::npos) return false;
        for (std::size_t k = i + 9; k < end;) {
          const std::size_t m = Utf8Sequence(text, k, cp);
          if (m == 0 || !IsXmlChar(cp)) return false;
          k += m;
        }
        i = end + 3;
        continue;
      }
      if (c == '<') {
        inTag = true;
      } else if (c == '&') {
        const std::size_t r = ReferenceLength(text, i);
        if (r == 0) return false;
        i += r;
        continue;
      } else if (c == ']' && text.compare(i, 3, "]]>") == 0) {
        return false;
      }
    } else if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '<') {
        return false;
      } else if (c == '&') {
        const std::size_t r = ReferenceLength(text, i);
        if (r == 0) return false;
        i += r;
        continue;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      inTag = false;
    }
    i += n;
  }
  return !inTag;
}

bool NodeSound(const rapidxml::xml_node<char>* node) {
  switch (node->type()) {
    case rapidxml::node_declaration:
    case rapidxml::node_doctype:
    case rapidxml::node_pi:
      return false;
    case rapidxml::node_element: {
      if (!IsXmlName(node->name(), node->name_size())) return false;
      std::set<std::string_view> names;
      for (auto* a = node->first_attribute(); a; a = a->next_attribute()) {
        if (!IsXmlName(a->name(), a->name_size())) return false;
        if (!names.emplace(a->name(), a->name_size()).second) return false;
      }
      for (auto* child = node->first_node(); child; child = child->next_sibling())
        if (!NodeSound(child)) return false;
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

std::string XmlEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 16);
  std::size_t i = 0;
  while (i < value.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = Utf8Sequence(value, i, cp);
    if (n == 0 || !IsXmlChar(cp)) {
      out += '?';
      i += 1;
      continue;
    }
    switch (value[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(value.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool IsWellFormedXmlContent(std::string_view text) {
  if (text.empty()) return true;
  if (text.find('\0') != std::string_view::npos) return false;
  if (!LexicallySound(text)) return false;
  std::string wrapped;
  wrapped.reserve(text.size() + 12);
  wrapped.append("<xml>").append(text).append("</xml>");
  std::vector<char> buffer(wrapped.begin(), wrapped.end());
  buffer.push_back('\0');
  rapidxml::xml_document<char> doc;
  try {
    constexpr int kFlags = rapidxml::parse_validate_closing_tags | rapidxml::parse_comment_nodes |
                           rapidxml::parse_doctype_node | rapidxml::parse_pi_nodes |
                           rapidxml::parse_declaration_node;
    doc.parse<kFlags>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  // The fragment must stay inside the element that wraps it: one top-level
  // node, the wrapper itself.
  const auto* root = doc.first_node();
  if (!root || root->next_sibling() || root->type() != rapidxml::node_element) return false;
  if (std::string_view(root->name(), root->name_size()) != "xml") return false;
  return NodeSound(root);
}

bool ValidXML(const char* text) {
  if (!text || !*text) {
    TraceLine(2, " ERROR: ValidXML empty string");
    return true;
  }
  const std::size_t length = ::strnlen(text, kMaxXmlTextLength);
  if (length == kMaxXmlTextLength) {
    TraceLine(2, " ERROR: ValidXML not terminated");
    return false;
  }
  const std::string_view fragment(text, length);
  TraceLine(2, " ValidXML '", "<xml>", fragment, "</xml>", "'");
  if (!IsWellFormedXmlContent(fragment)) {
    TraceLine(2, " ERROR: ValidXML exception");
    return false;
  }
  return true;
}

std::string TrimText(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace qln::lowlevel
