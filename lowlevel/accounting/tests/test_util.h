// Helpers of the accounting tests: files, xmllint, fixed wall-clock time.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "accounting/account_file.h"

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

inline bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// True when xmllint accepts the file as well-formed XML.
inline bool XmllintAccepts(const std::filesystem::path& p) {
  const std::string cmd = "xmllint --noout '" + p.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + what.size())) ++n;
  return n;
}

// Local time of a date, noon.
inline std::time_t LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Installs a fixed (settable) wall-clock time for the accounting.
class ScopedAccountTime {
public:
  explicit ScopedAccountTime(std::time_t t) : m_now(std::make_shared<std::time_t>(t)) {
    auto now = m_now;
    qln::lowlevel::SetAccountTimeSource([now] { return *now; });
  }
  ~ScopedAccountTime() { qln::lowlevel::SetAccountTimeSource(nullptr); }
  void Set(std::time_t t) { *m_now = t; }
  void Advance(std::time_t seconds) { *m_now += seconds; }

private:
  std::shared_ptr<std::time_t> m_now;
};
