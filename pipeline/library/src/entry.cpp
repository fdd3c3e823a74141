// Work of the pipeline library when it is loaded into a process and when it
// is unloaded: the model configurations' processor count, the log level from
// Pipral.ini, the main log with its banner, and the closing lines.
//
// The process environment is left alone: the library finds its neighbours
// through its own run path ($ORIGIN), never by changing PATH.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "pipeline/base/host.h"
#include "pipeline/base/ini.h"
#include "models/conf_mgr.h"
#include "pipeline/base/log.h"
#include "pipeline/library/pipral_library.h"
#include "pipral_build_stamp.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPipralModule[] = "libPipralLib.so";
constexpr char kLowLevelModule[] = "libQlnLowLevel64.so";

std::string Hashes() { return std::string(65, '#'); }

std::string TimeText(const char* format) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    strftime(text, sizeof text, format, &local);
    return text;
}

// Full path of a loaded module whose file name is `fileName`, or `fileName`
// with a version after it (the installed scanner library is loaded by its
// soname, libQlnLowLevel64.so.0); empty when none.
std::string LoadedModulePath(const char* fileName) {
    struct Search {
        const char* name;
        std::string path;
    } search{fileName, {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            const std::string file =
                info->dlpi_name && *info->dlpi_name ? fs::path(info->dlpi_name).filename().string() : std::string();
            const std::string wanted = s->name;
            if (!file.empty() && (file == wanted || file.rfind(wanted + ".", 0) == 0)) {
                s->path = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

std::string OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OwnModulePath), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

void WriteBanner(const fs::path& program) {
    const std::string name = program.stem().string();
    std::string own = OwnModulePath();
    if (own.empty())
        own = program.string();
    std::string lowLevel = LoadedModulePath(kLowLevelModule);
    if (lowLevel.empty())
        lowLevel = program.string();
    g_PipralLog.WriteLine(" ");
    g_PipralLog.WriteLine(Hashes());
    g_PipralLog.WriteLine(name + " Dll loaded at " + TimeText("%H:%M:%S") + " on " + TimeText("%m/%d/%y"));
    g_PipralLog.WriteLine(name + " path " + program.string());
    g_PipralLog.WriteLine(name + " compile time " + PIPRAL_BUILD_DATE + " " + PIPRAL_BUILD_TIME);
    g_PipralLog.WriteLine(Hashes());
    g_PipralLog.WriteLine(" ");
#ifdef NDEBUG
    g_PipralLog.WriteLine("  64 bit, RELEASE version");
#else
    g_PipralLog.WriteLine("  64 bit, DEBUG version");
#endif
    g_PipralLog.WriteLine(std::string(kPipralModule) + " is called from: " + program.parent_path().string() + "/");
    g_PipralLog.WriteLine(fs::path(own).stem().string() + ".so is located in: " + own);
    g_PipralLog.WriteLine(fs::path(lowLevel).filename().string() + " is located in: " + lowLevel);
    g_PipralLog.WriteLine("Spanlar build nr: " + std::to_string(ReadBuildNr()));
}

void PipralProcessAttach() {
    // The model configurations size their worker threads by the pipeline's
    // processor rule (Pipral.ini [HOST] can overrule it).
    pipral::SetPracticalProcessorsSource(&GetNrPracticalProcessors);
    // The scanner library reaches the pipelines through this object.
    pipral::InstallPipralLibrary();
    // Nothing may escape the load.
    try {
        PipralPathErrorText().clear();
        g_LogLevel = ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, false);
        if (g_LogLevel <= 0)
            return;
        char folder[260];
        if (!FindPathOfIniFile(folder, sizeof folder)) {
            g_LogLevel = 0;
            return;
        }
        const fs::path program = plat::ProgramPath();
        const std::string logName = std::string(folder) + "Pipral_" + program.stem().string() +
                                    program.extension().string() + "_pid" +
                                    std::to_string(plat::CurrentProcessId()) + ".log";
        g_PipralLog.Open(logName, true);
        WriteBanner(program);
    } catch (...) {
        g_LogLevel = 0;
    }
}

void PipralProcessDetach() {
    pipral::SetPracticalProcessorsSource(nullptr);
    if (PipralLibrary() == &pipral::ThePipralLibrary())
        SetPipralLibrary(nullptr);
    try {
        if (g_LogLevel > 0) {
            g_PipralLog.WriteLine(" ");
            g_PipralLog.WriteLine(Hashes());
            g_PipralLog.WriteLine("Pipral Dll unloaded at " + TimeText("%H:%M:%S") + " on " + TimeText("%m/%d/%y"));
            g_PipralLog.WriteLine(Hashes());
            g_PipralLog.WriteLine(" ");
            g_PipralLog.Close();
        }
    } catch (...) {
    }
}

// Runs the load work after the logs exist and the unload work before they go.
struct CPipralProcess {
    CPipralProcess() { PipralProcessAttach(); }
    ~CPipralProcess() { PipralProcessDetach(); }
};
__attribute__((init_priority(102))) CPipralProcess g_process;

}  // namespace
