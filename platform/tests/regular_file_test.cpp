#include "platform/regular_file.h"
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path dir;
    TempFolder() {
        char tmpl[] = "/tmp/qln_regular_XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST(RegularFile, ReadsARegularFileWhole) {
    TempFolder t;
    const std::string path = (t.dir / "Settings.ini").string();
    std::string content(200000, 'x');
    content[199999] = 'y';
    std::ofstream(path, std::ios::binary) << content;
    std::string got;
    int err = 0;
    ASSERT_TRUE(plat::ReadRegularFile(path, got, err));
    EXPECT_EQ(got, content);
}

// A FIFO, a folder or a socket in a regular file's place is refused at once:
// without a writer an ordinary open of the FIFO would never return.
TEST(RegularFile, SpecialFilesAreRefusedWithoutBlocking) {
    TempFolder t;
    const std::string fifo = (t.dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (t.dir / "folder").string();
    fs::create_directory(folder);
    const std::string sock = (t.dir / "sock").string();
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string link = (t.dir / "link").string();
    std::ofstream((t.dir / "target").string()) << "abc";
    fs::create_symlink(t.dir / "target", link);

    struct Case {
        std::string path;
        bool ok;
        int err;
    } cases[] = {
        {fifo, false, EINVAL},
        {folder, false, EISDIR},
        {sock, false, ENXIO},  // a socket cannot even be opened
        {(t.dir / "missing").string(), false, ENOENT},
        {link, true, 0},
    };
    for (const Case& c : cases) {
        std::string got;
        int err = 0;
        EXPECT_EQ(plat::ReadRegularFile(c.path, got, err), c.ok) << c.path;
        if (!c.ok) {
            EXPECT_EQ(err, c.err) << c.path;
        }
        errno = 0;
        std::FILE* f = plat::OpenRegularFileStream(c.path);
        EXPECT_EQ(f != nullptr, c.ok) << c.path;
        if (f) {
            char text[4] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, f), 3u);
            EXPECT_STREQ(text, "abc");
            std::fclose(f);
        } else {
            EXPECT_EQ(errno, c.err) << c.path;
        }
    }
    struct stat st {};
    int err = 0;
    EXPECT_EQ(plat::OpenRegularFileForRead(link, st, err, true), -1);
    EXPECT_EQ(err, ELOOP);
    ::close(s);
}

}  // namespace

namespace {

std::string ResultFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A result file is made, appended to or emptied; a link, FIFO or folder in
// its place is refused at once and what a link names stays as it was.
TEST(ResultFile, WritesOnlyARegularFileOfItsOwnName) {
    TempFolder t;
    const std::string path = (t.dir / "Data.xls").string();
    for (const bool truncate : {true, false, false}) {
        std::FILE* f = plat::OpenResultFileStream(path, truncate);
        ASSERT_NE(f, nullptr);
        std::fputs("x", f);
        std::fclose(f);
    }
    EXPECT_EQ(ResultFileText(path), "xxx");
    std::FILE* again = plat::OpenResultFileStream(path, true);
    ASSERT_NE(again, nullptr);
    std::fputs("yzz", again);
    // A writer that puts its header back at the start writes there.
    ASSERT_EQ(std::fseek(again, 0, SEEK_SET), 0);
    std::fputs("Y", again);
    std::fclose(again);
    EXPECT_EQ(ResultFileText(path), "Yzz");

    const std::string target = (t.dir / "elsewhere").string();
    std::ofstream(target) << "keep";
    const std::string link = (t.dir / "link.xls").string();
    fs::create_symlink(target, link);
    const std::string fifo = (t.dir / "fifo.xls").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(t.dir / "folder.xls");
    for (const std::string& bad : {link, fifo, (t.dir / "folder.xls").string()})
        for (const bool truncate : {true, false}) {
            errno = 0;
            EXPECT_EQ(plat::OpenResultFileStream(bad, truncate), nullptr) << bad << " " << truncate;
            EXPECT_NE(errno, 0);
        }
    EXPECT_EQ(ResultFileText(target), "keep");
}

}  // namespace
