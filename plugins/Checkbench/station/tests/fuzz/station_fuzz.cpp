// Arbitrary patterns and texts through the serial matcher, and arbitrary
// host ini texts with an arbitrary serial through ReadFromIniFile and
// AddDbRecord: a match has the text's length, values stay within 259
// characters, and a line is only built for a serial that cannot split it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checkbench/station/JigStationRecords.h"
#include "checkbench/station/SerialPattern.h"
#include "checkbench/station/StationBookkeeping.h"

namespace {

using namespace qln::checkbench;

// Keeps only the serial text: Station fills it before the bookkeeping runs, and SerialText hands
// it back. A pattern that is set is dropped and every match check answers true.
class Controls : public IStationControls {
public:
    void SetSerialPattern(const std::string&) override {}
    void SetSerialColours(uint32_t, uint32_t) override {}
    bool UpdateSerialMatch() override { return true; }
    std::string SerialText() const override { return text; }
    void SetSerialText(const std::string& t) override { text = t; }
    void EnableSerial(bool) override {}
    void FocusSerial() override {}
    void EnableContinue(bool) override {}
    void FocusContinue() override {}
    void PumpMessages() override {}
    void ShowStatusLine(const std::string&) override {}
    std::string text;
};

// The host program's path in a folder of this process; its ini beside it.
const std::string& ProgramPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/station-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        return std::string(folder) + "/StationHost";
    }();
    // Runs once, after path is built. Because the exit handler is registered after that, it runs
    // before path is destroyed and may still read it. The ini is removed first, since rmdir takes
    // only an empty folder.
    static const bool cleanUp = [] {
        std::atexit([] {
            std::remove(HostProgramIniPath(path).c_str());
            ::rmdir(path.substr(0, path.rfind('/')).c_str());
        });
        return true;
    }();
    (void)cleanUp;
    return path;
}

// The last line of the input is the text and each line before it is a pattern; "A?\nB?\nB7" gives
// two patterns and the text "B7".
void Matcher(const std::string& input)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    for (size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1)
        patterns.push_back(input.substr(start, end - start));
    const std::string text = input.substr(start);
    const int match = FindSerialPatternMatch(patterns, text);
    if (match >= 0 && patterns[static_cast<size_t>(match)].size() != text.size())
        std::abort();
    // The result must be the first match: for 2, patterns 0 and 1 must each fail on their own; for
    // a negative result, all of them must.
    const size_t checked = match < 0 ? patterns.size() : static_cast<size_t>(match);
    for (size_t i = 0; i < checked; ++i)
        if (MatchesSerialPattern(patterns[i], text))
            std::abort();
}

void Station(const std::string& input)
{
    const size_t newline = input.find('\n');
    const std::string serial = input.substr(0, newline);
    // Without a newline the whole input is the serial. The test is needed because npos + 1 wraps
    // to 0, which would use the serial as the ini text too.
    const std::string iniText = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    const std::string ini = HostProgramIniPath(ProgramPath());
    if (std::FILE* f = std::fopen(ini.c_str(), "wb")) {
        std::fwrite(iniText.data(), 1, iniText.size(), f);
        std::fclose(f);
    }
    Controls controls;
    controls.text = serial;
    CStationBookkeeping::Seams seams;
    seams.programPath = ProgramPath();
    CStationBookkeeping station(controls, {}, seams);
    station.ReadFromIniFile();
    const StationSetup& s = station.Setup();
    for (const std::string* v : {&s.SerialNumberMask_Oem0, &s.ResultDbFilePath, &s.ResultDbProgram,
                                 &s.ResultDbParameters, &s.PartNumber, &s.TestCode, &s.ProductionLineNo,
                                 &s.Station})
        if (v->size() > 259)
            std::abort();
    (void)station.SerialTestMode();
    JigRecordValues values;
    // The lowest bit of the serial's first byte picks the flag, so inputs reach both values: "A"
    // (0x41) sets it, "B" (0x42) does not.
    values.detectDust = !serial.empty() && serial[0] & 1;
    const bool built = station.AddDbRecord(
        [&](const std::string& used) { return JigDbLineEnd(s.TestCode, used, values); });
    const std::string used = station.ReadSerialText();
    if (built != IsSerialUsable(used))
        std::abort();
    // A refused serial must leave no pending line behind, and the checks below apply only to a
    // built one.
    if (!built) {
        if (!station.PendingLine().empty())
            std::abort();
        return;
    }
    for (const char c : used)
        if (c == ',' || c == '\n' || c == '\r' || c == '/' || c == '\\' || c == '.')
            std::abort();
    // The line must begin with part number and serial, each followed by a comma: "P1" and "S7"
    // compare 2 + 2 + 2 = 6 characters with "P1,S7,". A shorter line also fails.
    if (station.PendingLine().compare(0, s.PartNumber.size() + used.size() + 2, s.PartNumber + "," + used + ",") != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The first byte only selects the target, odd for Station and even for Matcher, and is not
    // part of the input they get.
    if (data[0] & 1)
        Station(input);
    else
        Matcher(input);
    return 0;
}
