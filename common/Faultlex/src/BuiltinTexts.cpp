/*
 * Turns a sense key into a string number and a string number into built-in English text, by binary
 * search in two tables built at compile time. A caller takes the number from SenseStringNumber and
 * looks it up with EnglishText or in a catalogue that uses the same numbers. The English table
 * holds only some of the numbers that the sense table names, so the second lookup can give null.
 * Nothing changes at run time, and a table out of order stops the build.
 */
#include "BuiltinTexts.h"

#include <algorithm>
#include <array>

namespace faultlex {

namespace {

// Translators' catalogues use the same numbers (see README.md).
constexpr std::array kEnglish{
    StringRow{2001, "Please reload sheet and click OK when done!"},
    StringRow{2002, "The measurement of the sheet failed.\nPlease reload the sheet and click OK to measure again, "
                    "or Cancel to stop."},
    StringRow{7698, "Missing scanner power."},
    StringRow{7699, "Scanner cable error."},
    StringRow{7700, "SCSI_STATUS_GOOD"},
    StringRow{7701, "SCSI_STATUS_CHECK_CONDITION"},
    StringRow{7729, "Command sequence error."},
    StringRow{7732, "Scanner not ready\nPlease insert paper."},
    StringRow{7745, "Scanner is warming up."},
    StringRow{7747, "ERROR 30\nUnable to correct camera A."},
    StringRow{7785, "Cover open"},
    StringRow{7787, "SCSI busy"},
    StringRow{7802, "Error calibrating camera A, red"},
    StringRow{7827, "Object position stopped due to paper jam."},
    StringRow{7829, "Sti was unable to lock scanner."},
    StringRow{7833, "does not correspond to this version of faultlex.dll!"},
    StringRow{7846, "Could not find 'Faultlex.DLL'"},
    StringRow{7847, "Could not find function 'ReturnErrorInstance'"},
    StringRow{8174, "If the problem persists, please call your service provider."},
};

constexpr SenseRow Row(uint16_t key, int number) { return SenseRow{key, number}; }

// A family of keys whose strings run in order from `first`.
template <size_t N>
constexpr void Run(std::array<SenseRow, 108>& rows, size_t& at, uint16_t key, int first) {
    // Key and number advance together: Run<4> from 0x9101 and 7747 ends with 0x9104 and 7750.
    // kNoStringNumber must stay the same for the whole family; counted up from 0 it would give the
    // later keys the bogus numbers 1, 2 and 3.
    for (size_t i = 0; i < N; ++i)
        rows[at++] = Row(static_cast<uint16_t>(key + i), first == kNoStringNumber ? kNoStringNumber
                                                                                   : first + static_cast<int>(i));
}

constexpr std::array<SenseRow, 108> MakeSenseRows() {
    // The array size, here and in Run, has to equal the rows written below, each Run<N> counting
    // as N. One row too many writes past the array, which a constant expression does not allow, so
    // that also fails to compile.
    std::array<SenseRow, 108> r{};
    size_t n = 0;
    constexpr int none = kNoStringNumber;
    r[n++] = Row(0x0000, 7700);
    r[n++] = Row(0x0002, 7701);
    r[n++] = Row(0x0004, none);
    r[n++] = Row(0x0008, 7787);
    r[n++] = Row(0x0010, none);
    r[n++] = Row(0x0014, none);
    r[n++] = Row(0x0022, none);
    r[n++] = Row(0x0028, none);
    r[n++] = Row(0x003A, 7829);
    r[n++] = Row(0x1A00, none);
    r[n++] = Row(0x1E92, none);
    r[n++] = Row(0x2400, none);
    r[n++] = Row(0x2601, none);
    r[n++] = Row(0x2602, none);
    r[n++] = Row(0x2900, 7745);
    r[n++] = Row(0x2C00, 7729);
    r[n++] = Row(0x2C01, none);
    r[n++] = Row(0x3A00, 7732);
    Run<4>(r, n, 0x3A80, none);
    r[n++] = Row(0x3A84, 7827);
    // This number is negative and no table has it: SenseStringNumber hands it on unchanged, and
    // the caller has to test for it before any lookup by number.
    r[n++] = Row(0x3A86, kFixedTextNumber);
    r[n++] = Row(0x3B09, none);
    r[n++] = Row(0x3B0A, none);
    r[n++] = Row(0x4200, none);
    r[n++] = Row(0x4300, none);
    r[n++] = Row(0x4500, none);
    r[n++] = Row(0x4700, none);
    r[n++] = Row(0x4A00, none);
    r[n++] = Row(0x4B00, none);
    r[n++] = Row(0x5300, none);
    r[n++] = Row(0x9001, none);
    Run<4>(r, n, 0x9101, 7747);   // cameras A-D
    Run<4>(r, n, 0x9111, 7751);   // black output of cameras A-D
    Run<3>(r, n, 0x9121, 7755);   // stitching A/B, B/C, C/D
    r[n++] = Row(0x9130, none);
    Run<12>(r, n, 0x9131, 7802);  // cameras A-D in red, green, blue
    r[n++] = Row(0x9145, none);
    r[n++] = Row(0x9150, none);
    Run<4>(r, n, 0x91F1, 7820);   // adjustment of cameras A-D
    r[n++] = Row(0x9201, none);
    r[n++] = Row(0x9202, none);
    Run<10>(r, n, 0x9301, none);
    Run<3>(r, n, 0x9FF1, none);
    Run<7>(r, n, 0xA000, none);
    Run<3>(r, n, 0xA010, none);
    r[n++] = Row(0xA014, none);
    Run<11>(r, n, 0xB000, none);
    r[n++] = Row(0xC000, none);
    r[n++] = Row(0xC001, none);
    r[n++] = Row(0xD000, none);
    r[n++] = Row(0xD001, 7785);
    r[n++] = Row(0xD002, none);
    r[n++] = Row(0xE00A, 7699);
    r[n++] = Row(0xE00B, 7698);
    // A wrong count leaves a zero row at the end and breaks the sort check below.
    return r;
}

constexpr std::array<SenseRow, 108> kSense = MakeSenseRows();

// Compares neighbours with a strict "less than", so a repeated key fails just as a misplaced one
// does. A new row therefore has to go in at its sorted place, not at the end.
constexpr bool SortedUnique() {
    for (size_t i = 1; i < kSense.size(); ++i)
        if (!(kSense[i - 1].key < kSense[i].key))
            return false;
    for (size_t i = 1; i < kEnglish.size(); ++i)
        if (!(kEnglish[i - 1].number < kEnglish[i].number))
            return false;
    return true;
}
static_assert(SortedUnique(), "tables must be sorted with unique keys: lookups search them");

}  // namespace

// Both spans view the constant arrays without copying them, so they stay valid for the whole run
// of the program.
std::span<const StringRow> EnglishStrings() { return kEnglish; }
std::span<const SenseRow> SenseRows() { return kSense; }

const char* EnglishText(int number) {
    // lower_bound stops at the first row not below the number, which need not be a match: 7703
    // lands on 7729. Hence the test for equality, and the test for the end first, as 9000 lies
    // beyond the last row.
    auto it = std::lower_bound(kEnglish.begin(), kEnglish.end(), number,
                               [](const StringRow& row, int n) { return row.number < n; });
    return (it != kEnglish.end() && it->number == number) ? it->text : nullptr;
}

int SenseStringNumber(uint16_t key) {
    auto it = std::lower_bound(kSense.begin(), kSense.end(), key,
                               [](const SenseRow& row, uint16_t k) { return row.key < k; });
    // Three cases share the service-provider string: a key above the last row, a key between rows
    // such as 0x3A85, and a listed key without a number such as 0x0004. The result is thus never
    // kNoStringNumber.
    if (it == kSense.end() || it->key != key || it->number == kNoStringNumber)
        return kStringCallServiceProvider;
    return it->number;
}

}  // namespace faultlex
