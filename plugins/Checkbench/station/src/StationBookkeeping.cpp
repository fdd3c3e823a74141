/*
 * Carries a module from the serial entry to its stored results. DetermineOutputPaths turns the
 * serial into a folder and file names and sets m_pathsReady; SaveResults uses that flag up, then
 * appends the database line, writes the result ini and moves the logs, in that order.
 * ReadFromIniFile and SetLogRoots have to run before, because the serial mask, the database path
 * and the log root are empty until then. A line that could not be appended stays in m_pendingLine
 * until a later AddDbRecord replaces or clears it.
 */
#include "checkbench/station/StationBookkeeping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/run_program.h"

namespace qln::checkbench {
namespace {

// What the profile functions' 260-character buffers leave of a value.
constexpr size_t kProfileValueMax = 259;
// The serial edit is read into 32 bytes.
constexpr size_t kSerialTextMax = 31;
constexpr const char* kSetup = "Setup";

std::string Profile(const CIni& ini, const char* key, const std::string& def)
{
    std::string value = ini.GetString(kSetup, key, def);
    if (value.size() > kProfileValueMax)
        value.resize(kProfileValueMax);
    return value;
}

std::string BoxCaption()
{
    const char* caption = CCaption::GetGlobalCaptionPointer();
    return caption != nullptr ? caption : "Checkbench";
}

std::tm Utc(std::time_t t)
{
    std::tm at{};
    gmtime_r(&t, &at);
    return at;
}

// Local time goes into the database line, while the file names and the ini's CurrentTimeUTC are
// built with Utc.
std::tm Local(std::time_t t)
{
    std::tm at{};
    localtime_r(&t, &at);
    return at;
}

QlnResult SettingsError() { return ToQlnResult(kErrorStationSettings); }

// Writes all of the text at the end of the file; on a failure the file is
// cut back to where it ended, so a later attempt never leaves half a line.
bool AppendWhole(int fd, const std::string& text)
{
    // The size is read while AppendPendingLine holds the file lock, so cutting back to it cannot
    // remove a line that another station appended under the same lock.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from the bytes already done. A
    // return of zero counts as a failure, which keeps the loop from running forever.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (::ftruncate(fd, st.st_size) != 0)
                Log_Msg_Txt("ResultData2DB: the database file could not be cut back", std::to_string(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string HostProgramIniPath(const std::string& programPath)
{
    if (programPath.size() <= 9)
        return {};
    const size_t slash = programPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = programPath.find_last_of('.');
    // The dot has to come after the first character of the file name. "/opt/bench.exe" gives
    // "/opt/bench.ini", but the dot in "/opt/app.d/station" belongs to a folder and the one in
    // "/opt/.station" starts the name, so both get ".ini" appended.
    if (dot != std::string::npos && dot > nameStart)
        return programPath.substr(0, dot + 1) + "ini";
    return programPath + ".ini";
}

std::string RunningProgramPath()
{
    std::error_code error;
    // The error_code form reports a failure without throwing, which lets the function return an
    // empty path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

StationSetup ReadStationSetup(const std::string& hostIniPath)
{
    StationSetup setup;
    if (hostIniPath.empty())
        return setup;
    CIni ini;
    ini.Load(hostIniPath);
    setup.SerialNumberMask_Oem0 = Profile(ini, "SerialNumberMask_Oem0", kDefaultSerialMask);
    setup.ResultDbFilePath = Profile(ini, "ResultDbFilePath", "");
    setup.ResultDbProgram = Profile(ini, "ResultDbProgram", "");
    // Has to follow the read of ResultDbFilePath, whose value is the default here.
    setup.ResultDbParameters = Profile(ini, "ResultDbParameters", setup.ResultDbFilePath);
    setup.PartNumber = Profile(ini, "PartNumber", "");
    setup.TestCode = Profile(ini, "TestCode", "");
    const std::string line = Profile(ini, "ProductionLineNo", "");
    // The test for an empty value is needed because substr(1) throws on an empty string; a value
    // of one character becomes empty.
    setup.ProductionLineNo = line.empty() ? line : line.substr(1);
    setup.Station = Profile(ini, "Station", "");
    return setup;
}

std::string CompleteLogRoot(const std::string& root)
{
    if (root.empty())
        return root;
    std::string expanded = qln::environment::ExpandPathVariables(root);
    if (expanded.back() != '/' && expanded.back() != '\\')
        expanded += '/';
    return expanded;
}

bool IsSerialUsable(const std::string& serial)
{
    // Explicit ranges make the result independent of the locale and refuse every byte outside
    // ASCII. An empty serial passes, so DetermineOutputPaths tests for that itself.
    for (const char c : serial) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-')
            return false;
    }
    return true;
}

// Uses dots instead of colons in the time, and the closing "_" joins the stamp to the settings
// base name. The fields run from year to second with leading zeros, so names sort by time.
std::string FileTimeStamp(std::time_t utc)
{
    const std::tm at = Utc(utc);
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d_%02d.%02d.%02d_", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday,
                  at.tm_hour, at.tm_min, at.tm_sec);
    return text;
}

std::string IniTimeStamp(std::time_t utc)
{
    const std::tm at = Utc(utc);
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d  %02d:%02d:%02d", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday,
                  at.tm_hour, at.tm_min, at.tm_sec);
    return text;
}

// Trailing zeros are dropped: 12.3456789 gives "12.3457" and 20.0 gives "20".
std::string DefaultStreamFormat(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

CStationBookkeeping::CStationBookkeeping(IStationControls& controls, StationVariant variant, Seams seams)
    : m_controls(controls), m_variant(variant), m_seams(std::move(seams))
{
    m_hostIni = HostProgramIniPath(m_seams.programPath.empty() ? RunningProgramPath() : m_seams.programPath);
}

std::time_t CStationBookkeeping::Now() const { return m_seams.now ? m_seams.now() : std::time(nullptr); }

void CStationBookkeeping::ReadFromIniFile() { m_setup = ReadStationSetup(m_hostIni); }

bool CStationBookkeeping::SerialTestMode() const
{
    if (m_hostIni.empty())
        return false;
    // Loads the file on each call, so a changed key takes effect without a restart. Any value
    // other than 1 counts as off.
    CIni ini;
    ini.Load(m_hostIni);
    return ini.GetInt(kSetup, "SerialTestMode", 0) == 1;
}

void CStationBookkeeping::SetLogRoots(const std::string& logPath, const std::string& delayedLogPath)
{
    m_logRoot = CompleteLogRoot(logPath);
    m_delayedLogRoot = CompleteLogRoot(delayedLogPath);
}

std::string CStationBookkeeping::ReadSerialText() const
{
    std::string text = m_controls.SerialText();
    if (text.size() > kSerialTextMax)
        text.resize(kSerialTextMax);
    return text;
}

void CStationBookkeeping::SetUpSerialEntry()
{
    const bool testMode = SerialTestMode();
    // ReadFromIniFile has to come first: before it the mask is empty, and CFilterEdit accepts any
    // text for an empty pattern. kTestSerial holds no "?", so CFilterEdit treats it as a fixed
    // pattern.
    m_controls.SetSerialPattern(testMode ? std::string(kTestSerial) : m_setup.SerialNumberMask_Oem0);
    m_controls.SetSerialColours(kSerialValidColour, kSerialInvalidColour);
    m_controls.FocusSerial();
    OnEnChangeEditSerialNumber();
    if (testMode) {
        m_controls.SetSerialText(kTestSerial);
        m_controls.FocusContinue();
    }
}

void CStationBookkeeping::OnEnChangeEditSerialNumber()
{
    const bool valid = m_controls.UpdateSerialMatch();
    m_controls.EnableContinue(valid);
    // An invalid text leaves the last valid serial and the focus untouched.
    if (!valid)
        return;
    m_controls.FocusContinue();
    // Waiting messages are handled before the serial is read, so the value kept is the text that
    // stands in the edit after them.
    m_controls.PumpMessages();
    if (m_variant.keepsLastValidSerial)
        m_lastValidSerial = ReadSerialText();
}

void CStationBookkeeping::PrepareSerialNo()
{
    m_controls.EnableContinue(false);
    m_controls.EnableSerial(true);
    m_controls.SetSerialText("");
    if (SerialTestMode())
        m_controls.SetSerialText(kTestSerial);
    m_controls.FocusSerial();
    // Decides the state of Continue and the focus. With the default mask an empty text is invalid,
    // so the focus stays in the edit; in test mode the text matches and the focus moves on to
    // Continue.
    OnEnChangeEditSerialNumber();
}

void CStationBookkeeping::ReuseSerialNo()
{
    // Before the first valid serial this is "EMPTY", whose five characters cannot match the
    // default mask of fifteen.
    m_controls.SetSerialText(m_lastValidSerial);
    m_controls.FocusContinue();
}

void CStationBookkeeping::OnStatusLineDoubleClick() const
{
    if (!m_explorerPath.empty())
        ShowInExplorer(m_explorerPath);
}

QlnResult CStationBookkeeping::DetermineOutputPaths()
{
    // Cleared first, so that each early return below leaves the module without paths and
    // SaveResults skips it.
    m_pathsReady = false;
    // CompleteLogRoot closes a root with "/", so a size below two means an empty root or a bare
    // "/".
    if (m_logRoot.size() < 2) {
        qln::op::ShowOk(BoxCaption(), "Log Path missing in [SETUP]");
        return SettingsError();
    }
    const std::string serial = ReadSerialText();
    // An empty serial would name the grouping folder itself.
    if (serial.empty() || serial.size() != m_subSerialMask.size()) {
        qln::op::ShowOk(BoxCaption(), "Serial length not correct");
        return SettingsError();
    }
    // The mask's "?" lets any character through; a separator or ".." would
    // name a folder outside the log root, a "," would split the line.
    if (!IsSerialUsable(serial)) {
        Log_Msg_Txt("DetermineOutputPaths: serial refused", serial);
        qln::op::ShowOk(BoxCaption(), "Serial contains characters not allowed");
        return SettingsError();
    }
    std::string folder = m_logRoot;
    for (size_t i = 0; i < m_subSerialMask.size(); ++i)
        if (m_subSerialMask[i] != '?')
            folder += serial[i];
    folder += '/';
    folder += serial;
    folder += '/';
    // Nothing of the module could be written into a folder that is not there.
    if (!qln::environment::MakeDirectoryPath(folder)) {
        Log_Msg_Txt("DetermineOutputPaths: the log folder cannot be created", folder);
        qln::op::ShowOk(BoxCaption(), "Unable to create the log folder " + folder);
        return SettingsError();
    }
    // The members change only once the folder exists; after a failure they still hold the previous
    // module's values, and m_pathsReady tells the two cases apart.
    m_serial = serial;
    m_logFolder = folder;
    m_explorerPath = folder;
    m_controls.ShowStatusLine("Log to: " + folder);
    // One stamp serves both names, so the ini and the table of a module can be paired even when
    // the second changes in between.
    const std::string stamp = FileTimeStamp(Now());
    m_resultIniPath = folder + stamp + m_settingsBaseName + ".ini";
    m_resultTablePath = folder + stamp + m_settingsBaseName + ".xls";
    m_pathsReady = true;
    return 0;
}

std::string CStationBookkeeping::SoftwareField() const
{
    // The field comes from the modification day of the host program's ini: "TST", four digits of
    // year, two of month, two of day and a closing "0". A zero time, as without an ini path, gives
    // the fixed text instead.
    const std::time_t modified =
        m_hostIni.empty() ? 0 : qln::environment::GetFileModificationTime(m_hostIni);
    if (modified == 0)
        return "TST201201010";
    const std::tm at = Local(modified);
    char text[32];
    std::snprintf(text, sizeof text, "TST%04d%02d%02d0", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday);
    return text;
}

std::string CStationBookkeeping::LineFields(const std::string& serial) const
{
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const std::tm now = Local(Now());
    char date[32];
    char time[32];
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    std::snprintf(time, sizeof time, "%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
    std::string line;
    // The order is the file's column order. Every field, even an empty one, is closed by a comma,
    // so a missing setting shifts nothing and the line end can start directly with field 10.
    for (const std::string& field : {m_setup.PartNumber, serial, m_setup.TestCode, std::string(date),
                                     std::string(time), SoftwareField(), std::string("CFG_NULL"),
                                     m_setup.ProductionLineNo, m_setup.Station}) {
        line += field;
        line += ',';
    }
    return line;
}

bool CStationBookkeeping::AddDbRecord(const DbLineEnd& lineEnd)
{
    // Reads the edit again instead of using m_serial, which is why the character check is repeated
    // here.
    const std::string serial = ReadSerialText();
    if (!IsSerialUsable(serial)) {
        Log_Msg_Txt("AddDbRecord: serial refused", serial);
        m_pendingLine.clear();
        return false;
    }
    // An empty std::function would throw when called, so a record without a line end yields fields
    // 1 to 9 alone.
    m_pendingLine = LineFields(serial) + (lineEnd ? lineEnd(serial) : std::string());
    return true;
}

bool CStationBookkeeping::AppendPendingLine() const
{
    // Not blocking: a pipe named in its place must not hold the dialog.
    const int fd =
        ::open(m_setup.ResultDbFilePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    // Stays false when the path is not a regular file or another station holds the lock. LOCK_NB
    // returns at once in that case, and the waiting is left to the retries of SubmitDbProgram.
    // Closing the descriptor releases the lock.
    bool written = false;
    // The other stations append to the same file: one writer at a time.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        written = AppendWhole(fd, m_pendingLine + "\n");
    ::close(fd);
    return written;
}

bool CStationBookkeeping::SubmitDbProgram()
{
    if (m_pendingLine.empty())
        return false;
    // The pause follows the last failed attempt too, so four failures hold the dialog's thread for
    // 4 * 500 = 2000 ms of pauses before the message appears.
    for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
        if (AppendPendingLine()) {
            // An empty pending line is also the sign of success that the test after the loop
            // relies on.
            m_pendingLine.clear();
            break;
        }
        plat::SleepMs(kAppendPauseMs);
    }
    if (!m_pendingLine.empty()) {
        qln::op::ShowOk("Error", "Unable to save data in " + m_setup.ResultDbFilePath);
        Log_Msg_Txt("ResultData2DB", m_pendingLine);
        return false;
    }
    StartDbProgram();
    return true;
}

void CStationBookkeeping::StartDbProgram() const
{
    if (m_setup.ResultDbProgram.empty())
        return;
    // The program path stays one argument even with spaces in it; only the parameters are split.
    // Without a ResultDbParameters key they are the database file's path.
    std::vector<std::string> argv{m_setup.ResultDbProgram};
    for (std::string& argument : plat::SplitCommandLine(m_setup.ResultDbParameters))
        argv.push_back(std::move(argument));
    // The quoted text is for the log alone; the runner gets the separate arguments.
    std::string launch;
    for (const std::string& argument : argv)
        launch += (launch.empty() ? "\"" : " \"") + argument + "\"";
    Log_Msg_Txt("ResultDbProgram", launch);
    plat::SystemProgramRunner system;
    plat::IProgramRunner& runner = m_seams.runner != nullptr ? *m_seams.runner : system;
    const plat::RunResult started = runner.Start(argv);
    // The program's outcome is the station's business; a failed start is
    // only logged.
    if (!started.started)
        Log_Msg_Txt("ResultDbProgram not started", plat::RunFailureText(started.error));
}

bool CStationBookkeeping::SaveResultIni(const ModuleRecord& record)
{
    // From here on a double click on the status line leads to the ini instead of the folder,
    // whether or not the save succeeds.
    m_explorerPath = m_resultIniPath;
    CIni ini;
    ini.Load(m_resultIniPath);
    // Collects the keys in memory, so the common ones and those of the record reach the disk
    // together.
    ini.SetDelayedSave(true);
    ini.SetValue(record.resultIniSection, "Serial No.", m_serial);
    ini.SetValue(record.resultIniSection, "CurrentTimeUTC", IniTimeStamp(Now()));
    if (record.writeResultIni)
        record.writeResultIni(ini, record.resultIniSection);
    // Leaving the delayed mode writes the file once, atomically; the file
    // is new for each module, so its presence tells the write's outcome.
    ini.SetDelayedSave(false);
    const bool saved = qln::environment::PathExists(m_resultIniPath);
    if (!saved)
        Log_Msg_Txt("Save_ResultIni: the result ini could not be written", m_resultIniPath);
    return saved;
}

void CStationBookkeeping::SaveResults(const ModuleRecord& record)
{
    // A module whose output paths failed leaves nothing, nor does it write
    // into an earlier module's files.
    if (!m_pathsReady) {
        Log_Msg("SaveResults: no output paths for this module, nothing saved");
        return;
    }
    // Cleared before the work starts, so a second call saves nothing until DetermineOutputPaths
    // has succeeded again.
    m_pathsReady = false;
    // The conditions run from left to right, so AddDbRecord builds a line only when one is wanted.
    // A refused serial or a failed append does not hold back the result ini below.
    if (!SerialTestMode() && record.writeDbLine && AddDbRecord(record.lineEnd))
        SubmitDbProgram();
    SaveResultIni(record);
    // Comes last, after the result ini has been written into the log folder, so that the ini is
    // there when the move starts. A failed move is only logged.
    if (!m_delayedLogRoot.empty() && !qln::environment::MoveFolderTree(m_logRoot, m_delayedLogRoot, 1))
        Log_Msg_Txt("SaveResults: the logs could not all be moved to", m_delayedLogRoot);
}

}  // namespace qln::checkbench
