/*
 * Derives the suite's names and folders from a scanner family number, an OEM type, the running
 * program or the clock. Program name and folder are computed once and then served from a cache for
 * the life of the process. Lookups that fail give an empty string, which the path builders pass on
 * instead of returning half a path.
 */
#include "environment/SuiteFiles.h"

#include <cstdio>
#include <mutex>

#include "environment/StandardFolders.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace qln::environment {

namespace {

struct FamilyCode {
    uint32_t family;
    const char* code;
};

// Numbers 49 and 50 share one code; the three "Hrp" numbers do not run in size order.
constexpr FamilyCode kFamilyCodes[] = {
    {0, "Pzl44"},    {1, "Tmz24"},    {2, "Tmz44"},      {3, "Cvr36"},      {4, "CisTestJig"},
    {5, "Nsv42"},    {6, "Kzt36"},    {7, "Dpl36"},      {8, "Gdo24"},      {9, "Gdo44"},
    {10, "Cvr236"},  {11, "iMz18"},   {12, "Vrb24"},     {13, "Vrb44"},     {14, "Cvr336"},
    {15, "Osk24"},   {16, "Osk36"},   {17, "Frt60"},     {18, "Drm18"},     {23, "Wmb24"},
    {24, "Snd24"},   {25, "Snd36"},   {26, "Snd44"},     {27, "Vrb36"},     {28, "Mrw36"},
    {29, "Mrw42"},   {30, "Mrw60"},   {31, "Cvr2136"},   {32, "Cvr3136"},   {33, "Bvl24"},
    {34, "Bvl36"},   {35, "Bvl44"},   {36, "Generic"},   {39, "Znd42"},     {40, "MrwV36"},
    {41, "MrwV42"},  {42, "MrwV60"},  {49, "MrwLens"},   {50, "MrwLens"},   {51, "MrwV42D"},
    {52, "MrwV60D"}, {53, "Hrp36"},   {54, "Hrp24"},     {55, "Hrp44"},
};

constexpr char kSingleTasksIniName[] = "ServiceSingleTasks.ini";
// "Service", as the scanner library's service folder (GetServiceFolder) is
// named: where case counts, "service" would be a second folder, which the
// package does not make.
constexpr char kServiceFolderTail[] = "/Spanlar/Service/";

// Kept for the process once it is not empty; filled under a lock.
class ProgramText {
public:
    template <typename F>
    std::string Get(F compute) {
        // The lock is held while compute runs, so a second thread waits for the first result.
        // compute must not ask the same cache again, as the mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty result is not kept, so a failed lookup is tried again on the next call.
        if (m_text.empty())
            m_text = compute();
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

}  // namespace

std::string GetScannerFamilyCode(uint32_t family) {
    // The table has gaps, such as 19 to 22, so the number is compared and not used as an index.
    for (const FamilyCode& entry : kFamilyCodes)
        if (entry.family == family)
            return entry.code;
    return {};
}

const char* GetSuiteIniFileName(uint32_t family, char platformLetter) {
    if (family != 10)
        return "Fidello.ini";
    return platformLetter == 'B' ? "Fidello_Tavrin.ini" : "Fidello_Olmet.ini";
}

std::string GetProgramName() {
    static ProgramText cache;
    return cache.Get([] {
        std::string name = plat::ProgramFileName();
        const size_t dot = name.rfind('.');
        // Drops the last extension, but a name whose last dot comes first, such as ".tool", stays
        // whole.
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        return name;
    });
}

std::string GetProgramFolder() {
    static ProgramText cache;
    return cache.Get([] {
        const std::string folder = plat::ProgramFolder();
        if (folder.empty())
            return folder;
        return folder.back() == '/' ? folder : folder + "/";
    });
}

// Family 7 gives the program folder followed by "Dpl36/ServiceSingleTasks.ini".
std::string GetServiceSingleTasksIniPath(uint32_t family) {
    const std::string code = GetScannerFamilyCode(family);
    if (code.empty())
        return {};
    return GetProgramFolder() + code + "/" + kSingleTasksIniName;
}

std::string GetOemServiceFolder(int oemType) {
    std::string common;
    if (!plat::GetShellFolder(plat::kCsidlCommonAppData, common) || common.empty())
        return {};
    return common + "/" + GetOemName(oemType) + kServiceFolderTail;
}

std::string GetTimeStampPrefix() {
    return GetTimeStampPrefix(std::time(nullptr));
}

// Works in UTC, so the prefix does not depend on the machine's time zone. Fields run from year to
// second with padding, so prefixes sort by time, and the trailing underscore joins directly to a
// file name.
std::string GetTimeStampPrefix(std::time_t when) {
    std::tm utc{};
    if (::gmtime_r(&when, &utc) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof(text), "%d-%02d-%02d_%02d.%02d.%02d_", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace qln::environment
