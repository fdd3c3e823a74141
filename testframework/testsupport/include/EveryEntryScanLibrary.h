// What the stand-in library with every entry of the binding answers, shared by
// the stand-in (fake/EveryEntryScanLibrary.cpp) and the tests that read its
// answers. Each entry answers a value of its own, 1000 + its position in the
// binding's lookup order (true where the entry returns a bool), so a test
// tells which entry a forwarder reached and whether it got the forwarder's
// default instead.
#pragma once
#include <cstddef>
#include <type_traits>

#include "binding/ScanFwd.h"

namespace qlntest::everyentry {

enum EntryPosition : std::size_t {
#define QLNTEST_POSITION(suffix, entry, required, R, params, args, fallback) k_##entry,
#define QLNTEST_POSITION_SPECIAL(suffix, entry, required) k_##entry,
    SCANFWD_ENTRIES(QLNTEST_POSITION, QLNTEST_POSITION_SPECIAL)
#undef QLNTEST_POSITION
#undef QLNTEST_POSITION_SPECIAL
    kEntryCount
};

template <typename R>
constexpr R Answer(EntryPosition position)
{
    if constexpr (std::is_same_v<R, bool>)
        return true;
    else
        return static_cast<R>(1000 + static_cast<int>(position));
}

// The reservation key the stand-in's GetReservationKey answers.
inline constexpr unsigned char kReservationKey[kScanFwdReservationKeySize] = {0x51, 0x4C, 0x4E, 0x46, 0x41, 0x4B};

}  // namespace qlntest::everyentry
