/*
 * Turns result codes into readable text, for single descriptions and for the whole error list. The
 * code is split into module, number and category; fixed tables supply the names, and for scanner
 * codes the error table supplies a sequence of parts that becomes numbered steps. The description
 * and the list share that troubleshooting output and differ in its indent. The list takes its
 * entries from the store's process-wide walk, which it restarts, so no other walk may run
 * meanwhile.
 */
#include "errors/ErrorDescription.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "errors/ErrorTables.h"
#include "errors/TextConvert.h"

using namespace qln::errors;

namespace {

struct ModuleName {
    int module;
    const char* name;
};

// Serves for the names and also as the list of modules a store accepts: a module without a row,
// such as 74, reads as "Unknown module" and its texts are refused.
constexpr ModuleName kModuleNames[] = {
    {100, "Scanner"},
    {51, "Scanner API (QlnLowLevel)"},
    {52, "Image Format Library (ifl)"},
    {53, "Copy Engine (Qln_CE)"},
    {54, "Closed Loop Calibration (clc)"},
    {55, "Test Software (QlnTest)"},
    {56, "Ambrel Container (Qb)"},
    {57, "Spanlar (Spanlar)"},
    {58, "Scanner Validation (SV)"},
    {59, "COM Scanner API"},
    {60, "Ditrel Client"},
    {61, "Task Engine"},
    {62, "Filters"},
    {63, "Filter manager"},
    {64, "Highlevel Business logic"},
    {65, "Imbrio container"},
    {66, "Ostrel container"},
    {67, "Imbrio setup panel"},
    {68, "Twain output"},
    {69, "Cdf Reader/Writer"},
    {70, "Cavrel"},
    {71, "ImageLibrary"},
    {72, "FilterLibrary"},
    {73, "ImageComponent"},
    {75, "Printer"},
    {76, "MemoryLibrary"},
};

// The first abbreviation that begins a token wins, so a longer one must stand before its own
// prefix: with "CIS" ahead of "CISx", the token "CISx" would give the CIS Unit step.
constexpr TroubleshootingPart kParts[] = {
    {"SUx", "Main controller board (SUx)."},
    {"CBx", "Camera board (CBx)."},
    {"CISx", "CIS Module (CISx)."},
    {"CIS", "CIS Unit (CIS)."},
    {"IMx", "Interface board (IMx)."},
    {"LMx", "Lamp and Motor driver board (LMx)"},
    {"SKx", "Operator Panel board (SKx)."},
    {"CRx", "Smart Card Reader board (CRx)."},
    {"MDx", "ATAC controller board (MDx)."},
    {"MS", "Motor system (MS)."},
    {"CSF", "Color Scanner Front-end (CSF)"},
    {"SMPS", "Switch Mode Power Supply (SMPS)"},
    {"Cable", "Related cabling."},
    {"Mech", "Related mechanical parts."},
    {"Software", "PC driver/software."},
    {"Firmware", "Firmware."},
    {"Reboot", "Reboot scanner."},
    {"External", "PC (cable, PC hardware/software etc.)"},
    {"User", "User interaction."},
    {"QlnLowLevel", "QlnLowLevel driver"},
};

bool StartsWithNoCase(std::string_view token, std::string_view prefix)
{
    if (token.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // tolower is defined only for unsigned char values and EOF, so a char that may be negative
        // is converted first.
        if (std::tolower(static_cast<unsigned char>(token[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Numbers the steps that were recognised, not the tokens, so a skipped token leaves no gap. A
// sequence without one known part still gets its heading.
void WriteTroubleshooting(std::ostream& out, QlnResult code, std::string_view indent)
{
    const std::string_view sequence = TroubleshootingSequenceOfCode(code);
    if (sequence.empty()) return;
    out << indent << "Troubleshooting sequence:\n";
    int step = 1;
    for (const std::string& text : TroubleshootingSteps(sequence)) out << indent << step++ << ". " << text << '\n';
}

}  // namespace

bool IsKnownModule(int module)
{
    for (const ModuleName& m : kModuleNames) {
        if (m.module == module) return true;
    }
    return false;
}

const char* GetModuleName(int module)
{
    // The table counts from 50 up: 49 gives the Windows name, while 50, which has no row, gives
    // "Unknown module".
    if (module < 50) return "Windows Operating System";
    for (const ModuleName& m : kModuleNames) {
        if (m.module == module) return m.name;
    }
    return "Unknown module";
}

const char* GetModuleNameOfCode(QlnResult code)
{
    return GetModuleName(ModuleOf(code));
}

const char* GetCategoryText(int category)
{
    static constexpr const char* kTexts[] = {"User Correctable", "Support Correctable", "R&D Correctable", "Warnings"};
    // The mask keeps the index within the four texts for any argument; 4 reads as 0.
    return kTexts[category & 3];
}

const char* GetCategoryTag(int category)
{
    static constexpr const char* kTags[] = {"(U)", "(S)", "(R)", "(W)"};
    return kTags[category & 3];
}

std::span<const TroubleshootingPart> TroubleshootingParts()
{
    return kParts;
}

// Matches a token by its beginning and without regard to case. "CISx;;abc;user" gives two steps,
// the CIS Module and the user interaction: the empty token and "abc" add nothing. Blanks are not
// trimmed, so a token that starts with one matches no part.
std::vector<std::string> TroubleshootingSteps(std::string_view sequence)
{
    std::vector<std::string> steps;
    while (!sequence.empty()) {
        const std::size_t end = sequence.find(';');
        const std::string_view token = sequence.substr(0, end);
        // Without a further ";" the token was the whole rest, and the empty view ends the loop.
        sequence = end == std::string_view::npos ? std::string_view{} : sequence.substr(end + 1);
        if (token.empty()) continue;
        for (const TroubleshootingPart& part : kParts) {
            if (StartsWithNoCase(token, part.abbreviation)) {
                steps.emplace_back(part.step);
                break;
            }
        }
    }
    return steps;
}

std::string_view TroubleshootingSequenceOfCode(QlnResult code)
{
    if (ModuleOf(code) != kModuleScanner) return {};
    const QlnErrorEntry* entry = FindErrorEntry(ScannerErrorTable(), NumberOf(code));
    // The view points into the fixed table's own string, so it stays valid after the return. An
    // unknown number and a null sequence both come back empty.
    return entry && entry->troubleshooting ? std::string_view(entry->troubleshooting) : std::string_view{};
}

bool WriteErrorDescription(QlnResult code, std::u16string_view message, std::ostream& out)
{
    const int module = ModuleOf(code);
    out << "Error       : " << module << '-' << NumberOf(code) << '\n';
    out << "Module name : " << GetModuleName(module) << '\n';
    // Modules below 50 get no category line, as the four categories belong to the system's own
    // codes.
    if (module >= 50) out << "Category    : " << GetCategoryText(CategoryOf(code)) << '\n';
    out << "Message     : " << Utf16ToUtf8(message) << '\n';
    WriteTroubleshooting(out, code, "              ");
    return true;
}

bool WriteErrorDescription(QlnResult code, std::u16string_view message, std::u16string_view /*ignored*/,
                           std::ostream& out)
{
    return WriteErrorDescription(code, message, out);
}

// An empty result means failure; callers must test for it before they write the text.
std::string AscTimeText(const std::tm& time)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Weekday and month index the name arrays below, so a value out of range has to stop here.
    if (time.tm_wday < 0 || time.tm_wday > 6 || time.tm_mon < 0 || time.tm_mon > 11) return {};
    const long year = 1900L + time.tm_year;
    if (year < 0 || year > 9999) return {};
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.3s %.3s%3d %.2d:%.2d:%.2d %ld\n", kDays[time.tm_wday],
                  kMonths[time.tm_mon], time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec, year);
    return text.data();
}

bool WriteErrorListHeader(std::ostream& out, std::u16string_view app1, std::u16string_view app2,
                          std::u16string_view app3)
{
    out << "Error List\n";
    out << Utf16ToUtf8(app1) << ' ' << Utf16ToUtf8(app2) << ", " << Utf16ToUtf8(app3) << ".\n";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return false;
    const std::string timeText = AscTimeText(local);
    if (timeText.empty()) return false;
    // The time text already ends in a line end; this second one makes the blank line before the
    // legend.
    out << timeText << '\n';
    out << "Legend\n"
        << "(U) = User Correctable\n"
        << "(S) = Support Correctable\n"
        << "(R) = R&D Correctable\n"
        << "(W) = Warnings\n"
        << '\n';
    return true;
}

bool WriteErrorList(const CQlnWinErrors& store, std::ostream& out, bool preferTranslation)
{
    std::u16string text;
    int previousModule = 0;
    // 0 can mark the end because a store accepts known modules only, so the module bits of a
    // stored code are never all zero. The walk goes by module and then number, which keeps a
    // module's entries together under one name line.
    for (QlnResult code = store.GetNextError(text, true, preferTranslation); code != 0;
         code = store.GetNextError(text, false, preferTranslation)) {
        const int module = ModuleOf(code);
        if (module != previousModule) out << GetModuleName(module) << '\n';
        previousModule = module;
        // The list keeps one line per entry of a readable width: a text is cut
        // to its first 1023 characters (never inside a surrogate pair).
        if (text.size() > kErrorListTextLimit) {
            std::size_t cut = kErrorListTextLimit;
            // A high surrogate at index 1022 has its other half at 1023, beyond the cut, so it is
            // dropped too and 1022 units remain.
            if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
            text.resize(cut);
        }
        std::string narrow = Utf16ToUtf8(text);
        // Working on the UTF-8 bytes is correct here, since these three values never occur inside
        // a multi-byte sequence. A "\r\n" becomes two blanks.
        for (char& c : narrow) {
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        }
        std::array<char, 32> head{};
        // Fixed widths keep the tags in one column: module 51, number 7 gives "  51-7     " before
        // the tag.
        std::snprintf(head.data(), head.size(), " %3d-%-5u ", module, static_cast<unsigned>(NumberOf(code)));
        out << head.data() << GetCategoryTag(CategoryOf(code)) << ' ' << narrow << '\n';
        if (module == kModuleScanner) WriteTroubleshooting(out, code, "               ");
    }
    return true;
}
