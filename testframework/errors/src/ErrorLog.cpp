/*
 * Appends error entries to a log file, keeps that log below a size limit, and writes the
 * error-list report. An entry is built in memory and written in one call; once the file has
 * reached the limit it is read back and replaced by its newest part. The cut relies on the dashed
 * line that closes each entry, so the writer and the search for the kept part must agree on it.
 * Trimming and the report share the same whole-file replacement.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

using namespace qln::errors;

namespace {

enum class WriteResult { kOk, kOpenFailed, kWriteFailed };

// Replaces `path` by `content` as a whole (plat::AtomicFile), so a reader
// sees the old file or the new one, never a half-written one.
WriteResult ReplaceFileAtomically(const std::string& path, std::string_view content)
{
    plat::AtomicFile file(path);
    if (!file.IsOpen()) return WriteResult::kOpenFailed;
    return file.Write(content) && file.Commit() ? WriteResult::kOk : WriteResult::kWriteFailed;
}

// Where the kept part of an oversized log begins: the first entry that starts
// within the last kErrorLogKeep bytes, found by its separator line of 80 "-".
std::size_t KeptStart(const std::string& log)
{
    // The log must hold at least kErrorLogKeep bytes, or this unsigned subtraction wraps; the
    // caller comes here only at kErrorLogLimit or more.
    const std::size_t start = log.size() - kErrorLogKeep;
    // Steps of 50 cannot jump over a line of 80 dashes, where five dashes can start at 76 places.
    // With the line at offsets 120 to 199 from the start, the probes at 0, 50 and 100 miss, 150
    // hits, and the kept part begins at 201, after the line end.
    for (std::size_t pos = start; pos + 5 <= log.size(); pos += 50) {
        if (log.compare(pos, 5, "-----") != 0) continue;
        std::size_t kept = pos;
        while (kept < log.size() && (log[kept] == '-' || log[kept] == '\r' || log[kept] == '\n')) ++kept;
        return kept;
    }
    // With no separator in reach the cut falls at the plain byte limit, possibly inside an entry.
    return start;
}

}  // namespace

int AppendErrorToLog(QlnResult code, std::u16string_view app1, std::u16string_view app2,
                     std::u16string_view app3, std::u16string_view message, std::u16string_view fileName)
{
    const std::string path = Utf16ToUtf8(fileName);
    const int fd = path.empty() ? -1 : plat::OpenAppendFile(path);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "a");
    if (file == nullptr) {
        // fdopen takes over the descriptor only when it succeeds; after a failure it has to be
        // closed here.
        if (fd >= 0) ::close(fd);
        return 1;
    }

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        std::fclose(file);
        return 2;
    }
    const std::string timeText = AscTimeText(local);
    if (timeText.empty()) {
        std::fclose(file);
        return 3;
    }

    std::ostringstream entry;
    entry << timeText << '\n';
    entry << "Application : " << Utf16ToUtf8(app1) << ' ' << Utf16ToUtf8(app2) << ", " << Utf16ToUtf8(app3)
          << ".\n";
    WriteErrorDescription(code, message, entry);
    entry << std::string(80, '-') << '\n';
    const std::string text = entry.str();
    std::fwrite(text.data(), 1, text.size(), file);
    // Only a log that has reached the limit is read back and cut; the size is
    // known here, so a small log is not read whole on every entry.
    struct stat st {};
    // The flush must come before fstat, as bytes still in the stream's buffer are not in the file
    // size. If either call fails the size counts as not below the limit, and the trim measures the
    // log itself.
    const bool belowLimit = std::fflush(file) == 0 && ::fstat(::fileno(file), &st) == 0 &&
                       static_cast<std::uintmax_t>(st.st_size) < kErrorLogLimit;
    std::fclose(file);

    if (!belowLimit) TrimErrorLogFile(fileName);
    return 0;
}

int AppendErrorToLog(QlnResult code, std::u16string_view app1, std::u16string_view app2,
                     std::u16string_view app3, std::u16string_view message, std::u16string_view /*ignored*/,
                     std::u16string_view fileName)
{
    return AppendErrorToLog(code, app1, app2, app3, message, fileName);
}

int TrimErrorLogFile(std::u16string_view fileName)
{
    const std::string path = Utf16ToUtf8(fileName);
    std::FILE* file = path.empty() ? nullptr : plat::OpenRegularFileStream(path);
    if (file == nullptr) return 10;
    std::string log;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) log.append(chunk, n);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    // Only a read error gives 11; an empty file is simply below the limit and gives 0.
    if (readFailed) return 11;
    if (log.size() < kErrorLogLimit) return 0;

    // At most 512 KiB remain of a log of 1 MiB or more, so about as much again can be appended
    // before the next cut.
    const std::string_view kept = std::string_view(log).substr(KeptStart(log));
    switch (ReplaceFileAtomically(path, kept)) {
    case WriteResult::kOk: return 0;
    case WriteResult::kOpenFailed: return 12;
    case WriteResult::kWriteFailed: return 13;
    }
    return 13;
}

bool WriteErrorListReport(const std::filesystem::path& path, const CQlnWinErrors& store,
                          std::u16string_view app1, std::u16string_view app2, std::u16string_view app3,
                          bool preferTranslation)
{
    std::ostringstream report;
    // If the time cannot be formed, the header stops after its title lines and the list still
    // follows.
    WriteErrorListHeader(report, app1, app2, app3);
    WriteErrorList(store, report, preferTranslation);
    return ReplaceFileAtomically(path.string(), report.str()) == WriteResult::kOk;
}
