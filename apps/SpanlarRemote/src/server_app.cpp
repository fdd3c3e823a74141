// Data folder, file log, single-instance guard and start-up check.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "remote/port_server.h"
#include "platform/access_refused.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/poll_wait.h"
#include "platform/profile_ini.h"
#include "remote/scan_server.h"
#include "remote/server_app.h"

#include <optional>

namespace qln::remote {

ServerPaths ServerPaths::In(const std::filesystem::path& folder) {
    ServerPaths p;
    p.dataFolder = folder;
    p.logFile = folder / "RemoteScanServer.txt";
    p.settingsIni = folder / "Settings.ini";
    return p;
}

ServerPaths ServerPaths::Installed() {
    // The same files every program of the system finds for the installed product.
    ServerPaths p;
    p.dataFolder = lowlevel::GetProductDataFolder();
    p.logFile = lowlevel::GetRemoteScanServerFilePath();
    p.settingsIni = lowlevel::GetSettingsIniPath();
    if (p.dataFolder.empty() || p.logFile.empty() || p.settingsIni.empty())
        return In(plat::ProgramFolder());
    return p;
}

bool EnableFileLogIfPresent(const std::filesystem::path& logFile, std::string* errorText) {
    std::error_code ec;
    const bool present = std::filesystem::is_regular_file(logFile, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        if (errorText)
            *errorText = "cannot check the log file " + logFile.string() + ": " + ec.message();
        SetLogSink(nullptr);
        return false;
    }
    if (!present) {
        SetLogSink(nullptr);
        return false;
    }
    const std::string path = logFile.string();
    // A log there that we cannot write (made by root, or by a user whose
    // group is not ours) is said once, at the start or at the first line
    // lost, rather than its lines being dropped without a word.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    auto tellLost = [path, lost](int err) {
        if (!lost->exchange(true))
            std::fprintf(stderr, "SpanlarRemote: cannot write the log %s: %s; its lines are lost\n", path.c_str(),
                         std::strerror(err));
    };
    if (const int fd = plat::OpenAppendFile(path); fd >= 0) {
        ::close(fd);
    } else {
        const int err = errno;
        lost->store(true);
        if (errorText)
            *errorText = "cannot write the log " + path + ": " + std::strerror(err) + "; its lines are lost";
    }
    SetLogSink([path, tellLost](const std::string& text) {
        // Opened and closed per line, as every program appending to it does.
        const int fd = plat::OpenAppendFile(path);
        FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "a");
        if (!f) {
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            tellLost(err);
            return;
        }
        std::fputs(text.c_str(), f);
        std::fflush(f);
        std::fclose(f);
    });
    return true;
}

void DisableFileLog() { SetLogSink(nullptr); }

lowlevel::InstalledProductInfo PackageProductInfo(lowlevel::InstalledProductInfo registered,
                                                  const std::string& packageVersion) {
    if (registered.oemType < 0)
        registered.oemType = 0;
    if (registered.version.empty())
        registered.version = packageVersion;
    return registered;
}

StartupCheck CheckSharedScanner(const std::filesystem::path& settingsIni) {
    StartupCheck c;
    c.scannerName = SharedScannerNameOf(lowlevel::CSettingsIni(settingsIni.string()));
    if (c.scannerName.empty()) {
        // Settings this user may not read are no "no shared scanner": the
        // cause is said instead.
        const bool refused = ::access(settingsIni.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM);
        c.message = refused ? std::string(plat::kAccessRefusedHint) : ProgramText(113);
        LogMessage("%s\n", c.message.c_str());
        return c;
    }
    c.proceed = true;
    return c;
}

}  // namespace qln::remote
