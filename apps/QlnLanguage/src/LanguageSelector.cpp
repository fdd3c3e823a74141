/*
 * Lists the language packs, copies one into the Language folder of each path and records its code
 * in the ini file. The constructor opens the log and Init completes the paths, so Init has to come
 * before the listing and the copy. ApplyLanguage resolves the text to one table row and uses it
 * for both the copies and the ini file. File helpers report errors by throwing, and
 * CopyLanguagePack turns these into log lines so that one failing path does not stop the others.
 */
#include "qlnlanguage/LanguageSelector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Faultlex/CatalogueLocation.h"
#include "platform/atomic_file.h"
#include "platform/profile_ini.h"

namespace fs = std::filesystem;

namespace qln::language {
namespace {

// A pack file as a whole; the source is never read through a link.
std::string ReadPackFile(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO. O_NOFOLLOW covers
    // the last part of the path; links in the folders above it are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    std::string data;
    struct stat st{};
    // The type is checked on the open descriptor, so it describes the very file that is read
    // below, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno != 0 ? errno : EINVAL;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "not a regular file " + path.string());
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "read " + path.string());
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

void ReplaceFile(const fs::path& target, const std::string& data) {
    plat::AtomicFile file(target.string(), 0644);
    if (!file.IsOpen())
        throw std::system_error(file.Error(), std::generic_category(), "create " + target.string());
    // Commit is reached only after a successful Write. EIO stands in when no error code was kept,
    // as code 0 would read as success in the message.
    if (!file.Write(data) || !file.Commit())
        throw std::system_error(file.Error() != 0 ? file.Error() : EIO, std::generic_category(),
                                "write " + target.string());
}

}  // namespace

LanguageLog::LanguageLog(const std::string& path) {
    if (path.empty())
        return;
    // If the open fails, for instance because the name is a link, m_file stays null and Line does
    // nothing; the selector works on without a log.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    m_file = ::fdopen(fd, "w+");
    if (m_file == nullptr)
        ::close(fd);
}

LanguageLog::~LanguageLog() {
    if (m_file != nullptr)
        std::fclose(m_file);
}

void LanguageLog::Line(std::string_view text) {
    if (m_file == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

fs::path DefaultLanguageRoot(const fs::path& programFolder) {
    const std::string installed = faultlex::InstalledLanguageFolder();
    if (!installed.empty())
        return fs::path(installed).parent_path();
    return programFolder;
}

// m_log is built from m_options.logPath, so m_options must stay declared before m_log in the
// class: members are initialised in declaration order.
LanguageSelector::LanguageSelector(LanguageOptions options) : m_options(std::move(options)), m_log(m_options.logPath) {
    m_log.Line("--- CmdOptions ---");
    m_log.Line(m_options.ownerInvalid ? std::string("owner: invalid") : "owner: " + std::to_string(m_options.owner));
    m_log.Line("language: " + m_options.language);
    m_log.Line("paths:");
    // Init has not run yet, so a default root does not appear here.
    for (const std::string& path : m_options.paths)
        m_log.Line("- " + path);
    m_log.Line("log_path: " + m_options.logPath);
    m_log.Line("");
}

void LanguageSelector::Init(const fs::path& defaultRoot) {
    if (m_options.paths.empty())
        m_options.paths.push_back(defaultRoot.string());
    m_iniPath = fs::path(m_options.paths.front()) / faultlex::kLanguageIniName;
}

std::vector<std::string> LanguageSelector::SetupLanguageList() {
    std::vector<std::string> names;
    if (m_options.paths.empty())
        return names;
    const fs::path packs = fs::path(m_options.paths.front()) / kLanguagePacksFolderName;
    m_log.Line("SetupLanguageList, languagePacksPath: " + packs.string());
    std::error_code ec;
    // A missing folder simply gives an empty list; another error, such as a denied permission, is
    // logged as well.
    if (!fs::exists(packs, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory)
            m_log.Line("EXCEPTION: " + ec.message());
        return names;
    }
    fs::directory_iterator it(packs, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusEc;
        // An entry whose type cannot be read is skipped without ending the listing. A link to a
        // folder counts as a folder here.
        if (it->is_directory(statusEc))
            names.push_back(it->path().filename().string());
    }
    // An error part way through discards the names gathered so far, so a partial list is not
    // shown.
    if (ec) {
        m_log.Line("EXCEPTION: " + ec.message());
        return {};
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        m_log.Line("* dir: " + name);
    return names;
}

void LanguageSelector::ApplyLanguage(const std::string& text) {
    m_log.Line("Copy, language: " + text);
    // Text that matches no row gives the first one, so an unknown name applies en-US, English.
    const LanguageRow& row = FindLanguage(text);
    for (const std::string& path : m_options.paths) {
        m_log.Line("");
        CopyLanguagePack(path, row.code, row.name);
    }
    m_log.Line("");
    // Written once after all the copies, and also when some of them failed.
    WriteLanguageIni(row.code, row.name);
}

void LanguageSelector::CopyLanguagePack(const fs::path& path, const std::string& code, const std::string& name) {
    m_log.Line("CopyLanguagePack, path: " + path.string() + ", code: " + code + ", name: " + name);
    // The pack folder is found by the row's name, not its code: "de-DE" reads from
    // LanguagePacks/German. The code serves the log line here.
    const fs::path source = path / kLanguagePacksFolderName / name;
    const fs::path destination = path / faultlex::kLanguageFolderName;
    m_log.Line("Copy, from: " + source.string() + ", to: " + destination.string());
    try {
        // The files directly in the pack, in name order; a link or a
        // sub-folder in a pack is not part of it.
        std::vector<fs::path> files;
        // All names are gathered before anything is written, so a missing pack throws before the
        // destination folder is created.
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            if (entry.is_regular_file() && !entry.is_symlink())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        fs::create_directories(destination);
        // Each file is read completely before its target is opened. A failure ends the loop for
        // this path: files already replaced stay, and later ones are not copied. Files in the
        // destination that the pack lacks are left alone.
        for (const fs::path& file : files)
            ReplaceFile(destination / file.filename(), ReadPackFile(file));
    } catch (const std::exception& e) {
        m_log.Line(std::string("EXCEPTION: ") + e.what());
    } catch (...) {
        m_log.Line("UNKNOWN EXCEPTION");
    }
}

void LanguageSelector::WriteLanguageIni(const std::string& code, const std::string& name) {
    m_log.Line("WriteLanguageIni, ini: " + m_iniPath.string() + ", code: " + code + ", name: " + name);
    // Cleared so that a code left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!plat::ini::WriteString("Main", "Code", code.c_str(), m_iniPath.string())) {
        const int err = errno;
        m_log.Line("EXCEPTION: " + m_iniPath.string() + " could not be written" +
                   (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
    }
}

}  // namespace qln::language
