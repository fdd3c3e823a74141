/*
 * Copies one ini-style section of a log into a map and turns value texts into numbers. Load fills
 * the map and Find looks up in it, both passing keys through the same trimming and lower-casing so
 * that they meet. Each Load clears the map first, so a pointer from an earlier Find must not be
 * used after it. ScanValues does not touch the map and works on any text, such as a value that
 * Find returned.
 */
#include "LogSection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace basiccal {

namespace {

// The terminating zero is not a blank, so the skipping loops in ScanValues stop at the end of the
// text.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && Blank(text[a]))
        ++a;
    while (b > a && Blank(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

std::string Lower(std::string text)
{
    // The cast is needed because tolower is undefined for negative values, which bytes above 127
    // would give where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool CLogSection::Load(const std::string& path, const std::string& section)
{
    m_values.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string wanted = Lower(section);
    bool inside = false;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (!text.empty() && text[0] == '[') {
            const size_t close = text.find(']');
            // A line with an opening bracket but no closing one is neither header nor key, so it
            // does not end the section.
            if (close == std::string::npos)
                continue;
            // The next complete header ends the reading, even one of the same name, so a repeated
            // section is not merged in.
            if (inside)
                break;
            inside = Lower(Trim(text.substr(1, close - 1))) == wanted;
            found = found || inside;
            continue;
        }
        if (!inside)
            continue;
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Lower(Trim(text.substr(0, equals)));
        if (key.empty())
            continue;
        // emplace leaves an existing key alone, which makes the first line count. The split is at
        // the first equals sign, so "a = b=c" stores "b=c".
        m_values.emplace(key, Trim(text.substr(equals + 1)));
    }
    return found;
}

const std::string* CLogSection::Find(const std::string& key) const
{
    const auto it = m_values.find(Lower(Trim(key)));
    return it == m_values.end() ? nullptr : &it->second;
}

// With the format "%d,%f" the text "12, 3.5" gives 12 and 3.5 and returns 2. The text "12; 3.5"
// stops at the semicolon and returns 1, with only out[0] written.
int ScanValues(const char* text, const char* format, double* out, int max)
{
    if (!text || !format)
        return 0;
    int fields = 0;
    const char* t = text;
    for (const char* f = format; *f; ++f) {
        if (Blank(*f)) {
            while (Blank(*t))
                ++t;
            continue;
        }
        if (*f == '%' && (f[1] == 'd' || f[1] == 'f')) {
            const bool integer = f[1] == 'd';
            ++f;
            while (Blank(*t))
                ++t;
            if (fields >= max)
                return fields;
            if (integer) {
                const char* p = t;
                bool negative = false;
                if (*p == '+' || *p == '-')
                    negative = *p++ == '-';
                if (!std::isdigit(static_cast<unsigned char>(*p)))
                    return fields;
                long long v = 0;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    // Once v has passed the 32-bit range further digits are consumed but not
                    // added, so a long run cannot overflow v and the text position still moves
                    // past it.
                    if (v <= static_cast<long long>(INT_MAX) + 1)
                        v = v * 10 + (*p - '0');
                    ++p;
                }
                if (negative)
                    v = -v;
                v = std::clamp<long long>(v, INT_MIN, INT_MAX);
                out[fields++] = static_cast<double>(v);
                t = p;
            } else {
                char* end = nullptr;
                errno = 0;
                double v = std::strtod(t, &end);
                if (end == t)
                    return fields;
                // strtod also accepts "nan" and "inf". The first becomes 0 because clamp would let
                // it through, the second is cut to the float limit, and both count as converted
                // fields.
                if (std::isnan(v))
                    v = 0.0;
                v = std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
                out[fields++] = v;
                t = end;
            }
            continue;
        }
        if (*t != *f)
            return fields;
        ++t;
    }
    return fields;
}

}  // namespace basiccal
