// Small helpers the environment tests share: whole files as text, and the
// one local moment (5 March 2025, 07:04:09) their date and time texts use.
#pragma once
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace envtest {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::tm SampleMoment() {
    std::tm at{};
    at.tm_year = 125;
    at.tm_mon = 2;
    at.tm_mday = 5;
    at.tm_hour = 7;
    at.tm_min = 4;
    at.tm_sec = 9;
    return at;
}

}  // namespace envtest
