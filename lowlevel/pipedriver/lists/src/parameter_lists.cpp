/*
 * Parses both kinds of list with one shared loop. Each public function gives Walk() a callback:
 * the fill-in pair lets the handler write into the list's own bytes, the apply pair hands it
 * read-only views. Walk() derives an entry's length from its id and checks it first, so the
 * callbacks can index without checks of their own. Nothing is rolled back: entries before a bad
 * one have already reached the handler. The camera count in the rules must fit the list, because
 * it sets entry lengths.
 */
#include "lowlevel/pipedriver/parameter_lists.h"
#include "lowlevel/pipedriver/big_endian.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qln::lowlevel::pipedriver {

namespace {

void Log(const ListRules& rules, const std::string& text) {
    if (rules.log)
        rules.log(text);
}

// One walk over a list: `entry` handles the entry at `at` with `length` data
// bytes (already checked to lie inside the list) and tells how far to advance.
template <typename Entry>
int Walk(size_t size, const uint8_t* bytes, const ListRules& rules, bool bitModes, Entry&& entry) {
    size_t at = 0;
    int result = 0;
    // Testing size first keeps size - 2 from wrapping. A single byte left after the last entry is
    // ignored and the result stays 0.
    while (result == 0 && size >= 2 && at <= size - 2) {
        const int id = ReadBe16(bytes + at);
        size_t length = 0;
        if (bitModes) {
            if (id > 1) {
                Log(rules, "Error: ERROR_INVALID_PARM " + std::to_string(id));
                return kInvalidParmError;
            }
            length = 1;
        } else if (id > kHighestSecretId) {
            Log(rules, "Error: ERROR_INVALID_PARM " + std::to_string(id));
            return kInvalidParmError;
        } else if (id == kRestOfListId) {
            // This entry takes all remaining bytes, so it is the last one of the walk.
            length = size - at - 2;
        } else {
            length = static_cast<size_t>(GetSecretListParameterLength(id, rules.cameras));
        }
        // Compared with the bytes left, not as at + length, so the sum cannot overflow. With 2
        // cameras id 31 needs 288 bytes.
        if (length > size - at - 2) {
            Log(rules, "ERROR_PARMLISTLENGTH " + std::to_string(size));
            return kParmListLengthError;
        }
        if (!bitModes && IsTextId(id)) {
            const size_t text = ReadBe16(bytes + at + 2);
            // The check above has proved that the two length bytes exist, so size - at - 4 cannot
            // wrap.
            if (text > size - at - 4) {
                Log(rules, "ERROR_PARMLISTLENGTH " + std::to_string(size));
                return kParmListLengthError;
            }
            // The callback gets the length field and the text together: L = 9 gives 11 bytes.
            length += text;
        }
        result = entry(id, at + 2, length);
        at += 2 + length;
    }
    return result;
}

}  // namespace

int GetSecretListParameterLength(int id, int cameras) {
    // A negative count would turn into a huge size_t in Walk().
    const int n = std::max(cameras, 0);
    switch (id) {
    case 1:
    case 3:
        return 8;
    case 2:
    case 4:
    case 7:
    case 8:
    case 10:
    case 11:
    case 14:
    case 34:
        return 4;
    case 5:
        return 8 * n;
    case 6:
    case 12:
    case 20:
    case 21:
    case 22:
    case 23:
        return 4 * n;
    case 13:
    case 15:
    case 16:
    case 18:
    case 25:
    case 35:
        return 2;
    case 31:
        return 144 * n;
    case 26:
    case 27:
    case 32:
    case 33:
        return 0;
    default:
        // Every other id up to 37, such as 0, 9 or 17, carries one byte.
        return id >= 0 && id <= kHighestSecretId ? 1 : 0;
    }
}

int FillInSecretList(std::span<uint8_t> list, IListHandler& handler, const ListRules& rules) {
    if (list.size() < 2)
        return kParmListLengthError;
    return Walk(list.size(), list.data(), rules, false, [&](int id, size_t at, size_t length) {
        if (IsTextId(id)) {
            std::string text;
            const int rc = handler.ReadText(id, text);
            if (rc != 0)
                return rc;
            // The caller's room for the text: the L bytes it sent.
            const size_t room = length - 2;
            // One byte is kept for the zero: with L = 5, "/data/x.tif" comes back as "/dat". L
            // itself is not changed, and L = 0 writes nothing.
            const size_t n = room == 0 ? 0 : std::min(text.size(), room - 1);
            std::fill_n(list.data() + at + 2, room, uint8_t{0});
            std::memcpy(list.data() + at + 2, text.data(), n);
            return 0;
        }
        return handler.Read(id, list.subspan(at, length));
    });
}

int ApplySecretList(std::span<const uint8_t> list, IListHandler& handler, const ListRules& rules) {
    if (list.size() < 2)
        return kParmListLengthError;
    return Walk(list.size(), list.data(), rules, false, [&](int id, size_t at, size_t length) {
        if (IsTextId(id)) {
            const std::span<const uint8_t> bytes = list.subspan(at + 2, length - 2);
            // A text ends with its zero (L counts it); L = 0 is the empty text.
            const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
            // Bytes behind the first zero are dropped without an error.
            if (!bytes.empty() && end == bytes.end()) {
                Log(rules, "Error: ERROR_INVALID_PARM text without its end " + std::to_string(id));
                return kInvalidParmError;
            }
            const std::string text(bytes.begin(), end);
            // Without a policy every non-empty path is refused.
            if (!text.empty() && (!rules.pathAllowed || !rules.pathAllowed(text))) {
                Log(rules, "Error: path not accepted from this caller: " + text);
                return kInvalidParmError;
            }
            return handler.WriteText(id, text);
        }
        return handler.Write(id, list.subspan(at, length));
    });
}

int FillInBitModeList(std::span<uint8_t> list, IListHandler& handler, const ListRules& rules) {
    // Too short for an id counts as an empty list here, while the parameter list answers 6656.
    if (list.size() < 2)
        return 0;
    return Walk(list.size(), list.data(), rules, true,
                [&](int id, size_t at, size_t length) { return handler.Read(id, list.subspan(at, length)); });
}

int ApplyBitModeList(std::span<const uint8_t> list, IListHandler& handler, const ListRules& rules) {
    if (list.size() < 2)
        return 0;
    return Walk(list.size(), list.data(), rules, true,
                [&](int id, size_t at, size_t length) { return handler.Write(id, list.subspan(at, length)); });
}

}  // namespace qln::lowlevel::pipedriver
