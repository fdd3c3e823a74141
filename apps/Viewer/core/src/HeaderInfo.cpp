/*
 * Extracts the readable header at the start of a result file and either returns it or puts it in a
 * message box. Both public functions go through HeaderText, which looks for the caller's tags in
 * the first bytes and, when one is found, reads again from offset 0 up to the data pointer. A file
 * without a tag still counts as shown, with a fixed text in place of its header.
 */
#include "viewer/HeaderInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "environment/ConHeader.h"
#include "platform/notify.h"
#include "platform/regular_file.h"
#include "viewer/Rawtap.h"
#include "viewer/ResultFile.h"

namespace qln::viewer {

namespace {

enum class InfoResult { Shown, NoFile, NoMemory };

InfoResult HeaderText(const std::string& path, std::span<const std::string_view> tags, std::string& text) {
    if (path.empty())
        return InfoResult::NoFile;
    // Read-only: a result file on a read-only medium shows its header too.
    struct stat st {};
    int error = 0;
    const int fd = plat::OpenRegularFileForRead(path, st, error);
    if (fd < 0)
        return InfoResult::NoFile;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto readAt = [fd](size_t count, std::string& out) {
        out.assign(count, '\0');
        size_t got = 0;
        while (got < count) {
            const ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        // Cuts at the first zero byte, so a tag behind one is not found.
        out.resize(std::string_view(out.c_str()).size());
    };
    std::string start;
    readAt(kClassifyBytes, start);
    const bool tagged = std::any_of(tags.begin(), tags.end(),
                                    [&](std::string_view tag) { return start.find(tag) != std::string::npos; });
    if (!tagged) {
        text = kOldConFileText;
        return InfoResult::Shown;
    }
    CConHeader probe;
    probe.SetText(start);
    const int64_t dataPointer = std::max(0, probe.GetDataPointer());
    // A DataPointer of 2000 in a 1500-byte file reads 1500 bytes; a negative one was raised to 0
    // and gives an empty text.
    const int64_t shown = std::min<int64_t>({dataPointer, st.st_size, kRawtapMaxDataPointer});
    try {
        readAt(static_cast<size_t>(shown), text);
    } catch (const std::bad_alloc&) {
        return InfoResult::NoMemory;
    }
    return InfoResult::Shown;
}

}  // namespace

bool ConHeaderInfoText(const std::string& path, std::span<const std::string_view> tags, std::string& text) {
    return HeaderText(path, tags, text) == InfoResult::Shown;
}

void ShowConHeaderInfo(const std::string& path, std::span<const std::string_view> tags) {
    std::string text;
    switch (HeaderText(path, tags, text)) {
    case InfoResult::Shown: plat::Notify(plat::NotifyKind::Information, kViewerBoxCaption, text); break;
    case InfoResult::NoMemory: plat::Notify(plat::NotifyKind::Error, kViewerBoxCaption, "Memory low"); break;
    // A file that can't be opened brings up no box.
    case InfoResult::NoFile: break;
    }
}

}  // namespace qln::viewer
