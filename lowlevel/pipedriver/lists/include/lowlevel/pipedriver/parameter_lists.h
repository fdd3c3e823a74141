// The pipeline's parameter lists that a client reads and writes with READ
// and WRITE BUFFER (mode 1) on a pipeline scanner: the bit-mode list (buffer
// 0xEA) and the parameter ("secret") list (buffer 0xEB). A list is a
// sequence of entries: a 16-bit big-endian id and the data whose length the
// id fixes. The walkers check every entry against the list's length before
// its data are touched and hand each entry to a handler (the pipeline's
// side); paths that a list carries (ids 18, 25, 35) reach the handler only
// when the path policy accepts them.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qln::lowlevel::pipedriver {

inline constexpr int kParmListLengthError = 6656;  // asc 0x1A, ascq 0x00
inline constexpr int kInvalidParmError = 9730;     // asc 0x26, ascq 0x02
inline constexpr int kHighestSecretId = 37;

inline constexpr uint8_t kBitModeListBuffer = 0xEA;
inline constexpr uint8_t kSecretListBuffer = 0xEB;

// Ids whose data are a 2-byte length L and L bytes of text (L counts the zero).
constexpr bool IsTextId(int id) { return id == 18 || id == 25 || id == 35; }
// The rest of the list.
inline constexpr int kRestOfListId = 33;

// Data length of a parameter-list id for `cameras` cameras (text ids: the
// 2-byte length only; id 33 and ids above 37: 0).
int GetSecretListParameterLength(int id, int cameras);

class IListHandler {
public:
    virtual ~IListHandler() = default;
    // Fill (read) or take (write) the data of one entry; 0 or a result code.
    virtual int Read(int id, std::span<uint8_t> data) = 0;
    virtual int Write(int id, std::span<const uint8_t> data) = 0;
    // Text entries: the text of a read goes into `text` (cut to what fits);
    // a write gets the text without its zero.
    virtual int ReadText(int id, std::string& text) = 0;
    virtual int WriteText(int id, const std::string& text) = 0;
};

struct ListRules {
    int cameras = 0;
    // Paths handed over (ids 18, 25 and 35 written): accepted when this
    // answers true (an empty text is no path and always accepted).
    std::function<bool(const std::string& path)> pathAllowed;
    std::function<void(const std::string& text)> log;
};

// 0, 6656 (an entry runs past the list), 9730 (unknown id, bad text, refused
// path) or the handler's result; the walk stops at the first non-zero result.
int FillInSecretList(std::span<uint8_t> list, IListHandler& handler, const ListRules& rules);
int ApplySecretList(std::span<const uint8_t> list, IListHandler& handler, const ListRules& rules);
// Bit-mode list: ids 0 (colour) and 1 (gray), one data byte each.
int FillInBitModeList(std::span<uint8_t> list, IListHandler& handler, const ListRules& rules);
int ApplyBitModeList(std::span<const uint8_t> list, IListHandler& handler, const ListRules& rules);

}  // namespace qln::lowlevel::pipedriver
