// The listed resolutions of a check task ("CheckDPIMode") and the
// per-resolution records they select.
//
// A check task keeps three records of its results, one per DPI mode index 0,
// 1 and 2 of the scanner. A listed resolution that is no mode of the scanner,
// or whose mode has no record (index above 2), is refused with error 1217
// ("Invalid dpi, must match a supported dpi mode.") before anything is
// scanned: tasks check their whole list first (CheckResolutionList) and then
// select each pass's record (SelectResolutionRecord).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>

class CScanner;

namespace qln::checks {

// "Invalid dpi, must match a supported dpi mode."
inline constexpr int kErrorInvalidDpi = 1217;
// The per-resolution records a check task keeps (DPI mode indices 0 to 2).
inline constexpr int kResolutionRecords = 3;

// The DPI mode index of a listed resolution: 0 and the index (0 to 2), or the
// result code of 1217 with a log line naming the resolution (index -1). On a
// scanner with a single mode that mode is the scanner's current resolution.
int FindResolutionModeIndex(CScanner& scanner, int dpi, int& index);

// Every entry of a list passes FindResolutionModeIndex and the list holds at
// most maxCount entries: 0, else the result code of 1217 for the first
// offending entry (or the list's length). An empty list passes.
int CheckResolutionList(CScanner& scanner, std::span<const int> list,
                        std::size_t maxCount = std::numeric_limits<std::size_t>::max());

// The record of a listed resolution: 0 with its mode index and a pointer into
// records, else the result code of 1217 (index -1, record null).
template <class Record>
int SelectResolutionRecord(CScanner& scanner, int dpi, std::span<Record, kResolutionRecords> records,
                           int& index, Record*& record)
{
    record = nullptr;
    const int result = FindResolutionModeIndex(scanner, dpi, index);
    if (result == 0)
        record = &records[static_cast<std::size_t>(index)];
    return result;
}

template <class Record>
int SelectResolutionRecord(CScanner& scanner, int dpi, std::array<Record, kResolutionRecords>& records,
                           int& index, Record*& record)
{
    return SelectResolutionRecord(scanner, dpi, std::span<Record, kResolutionRecords>(records), index, record);
}

template <class Record>
int SelectResolutionRecord(CScanner& scanner, int dpi, Record (&records)[kResolutionRecords], int& index,
                           Record*& record)
{
    return SelectResolutionRecord(scanner, dpi, std::span<Record, kResolutionRecords>(records), index, record);
}

}  // namespace qln::checks
