#include "specialflash/sf_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace qln::lowlevel::sf {

namespace {
constexpr int kAllOrder[] = {eLPF, eRest, eSF, eFSLP, eHeaders};

// Reads up to `n` bytes; the count read (short only at the end or on an error).
size_t ReadUpTo(int fd, void* to, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, static_cast<char*>(to) + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

int ReadType(CSpecialFlashTransfer& t, int area, int in, uint64_t& remaining) {
    if (area == eAll) {
        t.Log(" ReadFromFileToSpecialFlashType eAll not allowed");
        return kSFError;
    }
    uint8_t head[4];
    const size_t got = remaining < 4 ? 0 : ReadUpTo(in, head, 4);
    if (got != 4) {
        t.Log(" ReadFromFileToSpecialFlashType: fread failed, ret: " + std::to_string(got));
        return kSFError;
    }
    remaining -= 4;
    const int32_t size = static_cast<int32_t>(GetLe32(head));
    if (size <= 0)
        return 1;
    // The stated size must fit in what is left of the file (and in a block).
    if (static_cast<uint32_t>(size) > kMaxFileBlock || static_cast<uint64_t>(size) > remaining) {
        t.Log(" ReadFromFileToSpecialFlashType: unexpected amount read");
        return kSFError;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (ReadUpTo(in, data.data(), data.size()) != data.size()) {
        t.Log(" ReadFromFileToSpecialFlashType: unexpected amount read");
        return kSFError;
    }
    remaining -= static_cast<uint64_t>(size);
    const int rc = t.WriteSpecialFlashWithRetry(area, data.data(), size, false);
    if (rc != 0)
        t.Log(" WriteSpecialFlash (" + AreaName(area) + ")failed");
    return rc;
}

int WriteType(CSpecialFlashTransfer& t, int area, plat::AtomicFile& out) {
    if (area == eAll) {
        t.Log(" WriteSpecialFlashToFileType eAll not allowed");
        return kSFError;
    }
    int64_t size = 0;
    if (const int rc = t.ReadCurrentlyStoredSizeSpecialFlash(area, size); rc != 0)
        return rc;
    if (size > static_cast<int64_t>(kMaxFileBlock))
        return kSFError;
    uint8_t head[4];
    PutLe32(head, static_cast<uint32_t>(std::max<int64_t>(size, 0)));
    if (!out.Write(head, 4)) {
        t.Log(" WriteSpecialFlashToFile: unexpected amount written");
        return kSFError;
    }
    if (size <= 0)
        return 0;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (const int rc = t.ReadSpecialFlash(area, data.data(), static_cast<int>(size)); rc != 0) {
        t.Log(" ReadSpecialFlash (" + AreaName(area) + ")failed");
        return rc;
    }
    if (!out.Write(data.data(), data.size())) {
        t.Log(" WriteSpecialFlashToFile: unexpected amount written");
        return kSFError;
    }
    return 0;
}
}  // namespace

bool IsClientPathAllowed(const std::string& path, bool testSuiteMode, const std::string& allowedFolder) {
    if (!testSuiteMode || path.empty() || allowedFolder.empty())
        return false;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(allowedFolder, ec);
    if (ec)
        return false;
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    auto f = folder.begin();
    auto p = target.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == target.end() || *p != *f)
            return false;
    return p != target.end();  // something inside, not the folder itself
}

int ReadFromFileToSpecialFlash(CSpecialFlashTransfer& transfer, int area, const std::string& path) {
    // The flash files lie in a folder the group shares: a FIFO planted in a
    // file's place must neither block nor feed the transfer.
    struct stat st {};
    int err = 0;
    const int in = plat::OpenRegularFileForRead(path, st, err);
    if (in < 0) {
        transfer.Log(" ReadFromFileToSpecialFlash: file could not be opened: " + path);
        return kSFError;
    }
    uint64_t remaining = static_cast<uint64_t>(st.st_size);
    int rc = 0;
    if (area == eAll) {
        // The last block's result, unless an earlier block failed: a failed
        // area is not reported as success because the headers went in.
        int failure = 0;
        for (const int a : kAllOrder) {
            rc = ReadType(transfer, a, in, remaining);
            if (failure == 0 && rc != 0 && rc != 1)
                failure = rc;
        }
        if (failure != 0)
            rc = failure;
    } else {
        rc = ReadType(transfer, area, in, remaining);
    }
    ::close(in);
    return rc;
}

int WriteSpecialFlashToFile(CSpecialFlashTransfer& transfer, int area, const std::string& path) {
    plat::AtomicFile out(path);
    if (!out.IsOpen()) {
        transfer.Log(" WriteSpecialFlashToFile: file could not be created: " + path);
        return kSFError;
    }
    int rc = 0;
    if (area == eAll) {
        for (const int a : kAllOrder)
            if ((rc = WriteType(transfer, a, out)) != 0)
                break;
    } else {
        rc = WriteType(transfer, area, out);
    }
    // A block that failed would leave a file whose later blocks are
    // misplaced: the old file stays and the failure is returned.
    if (rc != 0)
        return rc;
    if (!out.Commit()) {
        transfer.Log(" WriteSpecialFlashToFile: file could not be closed: " + path);
        return kSFError;
    }
    return rc;
}

}  // namespace qln::lowlevel::sf
