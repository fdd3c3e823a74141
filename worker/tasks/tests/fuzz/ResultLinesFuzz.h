// What the result writer fuzz targets share: a reader of the input bytes
// that fills records, a store that keeps the keys written, and the checks
// on those keys.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "environment/Ini.h"

namespace qln::worker::fuzzing {

// Reads values off the input; past its end every value reads as zero.
class Bytes {
 public:
  static constexpr std::size_t kMaxVector = 64;

  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  template <class T>
  T Take() {
    T value{};
    const size_t n = std::min(sizeof value, m_size - m_at);
    std::memcpy(&value, m_data + m_at, n);
    m_at += n;
    return value;
  }
  bool Flag() { return (Take<uint8_t>() & 1) != 0; }
  // A short text of up to 23 bytes.
  std::string Text() {
    const size_t n = std::min<size_t>(Take<uint8_t>() % 24, m_size - m_at);
    std::string text(reinterpret_cast<const char*>(m_data + m_at), n);
    m_at += n;
    return text;
  }
  // A small count now and then, any 32-bit value else.
  int32_t Count() {
    const uint8_t kind = Take<uint8_t>();
    return (kind & 3) != 0 ? static_cast<int32_t>(kind >> 2) - 8 : Take<int32_t>();
  }
  std::size_t Length() { return Take<uint8_t>() % (kMaxVector + 1); }
  template <class T>
  std::vector<T> Vector() {
    std::vector<T> v(Length());
    for (auto& x : v)
      x = Take<T>();
    return v;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Keeps the keys written; refuses nothing.
class Store : public CResultBase {
 public:
  bool SetValue(const std::string&, const std::string& key, const std::string&) override {
    keys.push_back(key);
    return true;
  }
  bool IsOpen() const override { return true; }
  std::vector<std::string> keys;
};

inline void Require(bool condition) {
  if (!condition)
    __builtin_trap();
}

// No more than `most` keys, each matching `pattern`; each pattern is
// compiled once.
inline void OnlyKeys(const Store& store, const char* pattern,
                     size_t most = std::numeric_limits<size_t>::max()) {
  static std::map<const char*, std::regex> compiled;
  auto it = compiled.find(pattern);
  if (it == compiled.end())
    it = compiled.emplace(pattern, std::regex(pattern)).first;
  const std::regex& allowed = it->second;
  Require(store.keys.size() <= most);
  for (const auto& key : store.keys)
    Require(std::regex_match(key, allowed));
}

}  // namespace qln::worker::fuzzing
