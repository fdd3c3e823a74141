// The scanning application object: what the process does at start (write the
// error-list report, make the notification desktop entry, stop the running
// instances, or start with its tray window), one normally started instance
// per user logon, the language catalogue and the first binding of the
// scanner library.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "environment/FileVersionInfo.h"
#include "frontend/program_language.h"
#include "spanlar/TrayWindowPort.h"

namespace qln::frontend {
class SingleInstanceGuard;
}

namespace qln::spanlar {

// The start-up switches, recognised only at the very start of the command
// line.
enum class StartSwitch { Normal, ErrorList, CreateLink, Kill, Restart };

// The text after the program name: the arguments joined by blanks.
std::string CommandLineText(int argc, const char* const* argv);
// A case-insensitive comparison of exactly the switch's length at the start
// of the text (so "/Killer" is "/Kill", " /Kill" is nothing).
bool StartsWithSwitch(std::string_view commandLine, std::string_view switchText);
// "/ErrorList", "/CreateLink", "/Kill", "/Restart" in this order; anything
// else is a normal start.
StartSwitch ParseStartSwitch(std::string_view commandLine);
// "/Iconic" or "-I".
bool IsIconicStart(std::string_view commandLine);

// Where start-up looks; each empty field takes the running program's.
struct SpanlarStartOptions {
    std::filesystem::path programFolder;            // plat::ProgramFolder()
    // The folder of the scanner library; empty: the binding's own rule (the
    // program's folder, then the package's library folder).
    std::filesystem::path libraryFolder;
    std::optional<std::string> languageCode;        // the user's language
    std::filesystem::path instanceFolder;           // plat::RuntimeFolder()
};

class CSpanlarApp {
public:
    explicit CSpanlarApp(ITrayWindowFactory& factory, SpanlarStartOptions options = {});
    ~CSpanlarApp();
    CSpanlarApp(const CSpanlarApp&) = delete;
    CSpanlarApp& operator=(const CSpanlarApp&) = delete;

    // True only when the tray window was made; the program then runs its
    // event loop. A text thrown after the language step is shown and makes
    // the exit status 1.
    bool InitInstance(const std::string& commandLine);
    // Releases the guard, destroys the window, empties the error text store.
    int ExitInstance();

    const CFileVersionInfo& VersionInfo() const { return m_version; }
    // The own FileVersion (the build's when the program carries no record).
    const std::string& FileVersion() const { return m_fileVersion; }
    const std::string& Title() const { return m_title; }
    int BrandIndex() const { return m_brandIndex; }
    ITrayWindow* TrayWindow() const;
    bool HoldsInstanceGuard() const { return m_guard != nullptr; }
    // The guard's name: the product Name, "Spanlar" when it has none.
    const std::string& InstanceName() const { return m_instanceName; }
    const frontend::ProgramCatalogue& Language() const { return m_language; }
    int ExitStatus() const { return m_exitStatus; }
    // The folder the start binds the library from first ("libQlnLowLevel64.so").
    const std::filesystem::path& LibraryFolder() const { return m_options.libraryFolder; }

private:
    void RunLanguageStep();
    bool StopInstances(bool remoteScanServerToo);
    bool BindScannerLibrary();
    // The start's box for a library it cannot bind, unless the windows tell
    // the user themselves.
    void ReportLibraryFailure(const std::string& text) const;
    // False when another instance took the hand-over.
    bool TakeInstanceGuard();
    void HandOver();
    void ShowBox(const std::string& text, int icon) const;

    ITrayWindowFactory& m_factory;
    SpanlarStartOptions m_options;
    bool m_libraryFolderGiven = false;
    CFileVersionInfo m_version;
    std::string m_fileVersion;
    std::string m_title;
    int m_brandIndex = 2;
    std::string m_instanceName;
    frontend::ProgramCatalogue m_language;
    mutable std::mutex m_windowLock;  // the guard's thread hands over
    std::unique_ptr<ITrayWindow> m_window;
    bool m_handOverPending = false;
    std::unique_ptr<frontend::SingleInstanceGuard> m_guard;
    int m_exitStatus = 0;
};

// The program's main: the application object's start, the window's event
// loop, the end. The exit status (1 after a thrown text).
int RunSpanlar(int argc, const char* const* argv, ITrayWindowFactory& factory,
               const SpanlarStartOptions& options = {});

}  // namespace qln::spanlar
