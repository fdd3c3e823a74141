// Small helpers to read the catalogue's text tables in tests.
#pragma once
#include <sstream>
#include <string>
#include <vector>

namespace table_parse {

inline std::string Trim(const std::string& s) {
    // Text made up of trimmed characters alone gives npos here and so an empty string; e is then
    // not used.
    size_t b = s.find_first_not_of(" \t`\"");
    size_t e = s.find_last_not_of(" \t`\"");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The cells of a "| a | b |" row, trimmed of blanks, backticks and quotes.
inline std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    // Drops the first character and everything from the last bar on: "| a | b |" leaves " a | b ".
    // An empty line would make substr throw.
    std::string body = line.substr(1, line.rfind('|') - 1);
    std::stringstream in(body);
    std::string cell;
    while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
    return cells;
}

// Text without sep gives one part, and a trailing sep adds an empty one. sep must not be empty, or
// start would never advance.
inline std::vector<std::string> Split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(sep, start);
        parts.push_back(Trim(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + sep.size();
    }
    return parts;
}

// Drops empty lines, but keeps a line of blanks.
inline std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace table_parse
