// Scopel6 started as a user starts it (offscreen): the log, a raw dump
// unpacked beside itself, an unknown file leaving the main dialog open, and
// the standard options.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ViewerProgramRun.h"
#include "environment/ConHeader.h"
#include "qln_test_root.h"

namespace fs = std::filesystem;

using namespace viewerprogram;

// Two small members follow the header in the order listed, so the unpacked bytes can be compared
// exactly. The log is read only once the program has been closed.
TEST(ViewerProgram, PackedDumpUnpacksBesideItselfAndTheLogHasTheDispatchLines) {
    plat::testing::TempRoot root;
    const fs::path dump = fs::path(root.path()) / "data" / "dump";
    fs::create_directories(dump);
    CConHeader h;
    h.AddRawtapSection(0);
    h.AddLine("first.bin=4");
    h.AddLine("second.txt=6");
    // The header length is the offset of the first member byte, so it is taken after the last
    // AddLine. A line added later would push the data past the pointer.
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    const fs::path packed = dump / "Raw dump.con";
    std::ofstream(packed, std::ios::binary) << h.Header() << "\x01\x02\x03\x04" << "second";

    // The argument itself carries the quotes around a name with a blank in it. The log line
    // checked below holds the path without them.
    Program program(root.path(), {"\"" + packed.string() + "\""});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dump / "second.txt"); })) << program.Output();
    EXPECT_EQ(Read(dump / "first.bin"), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(Read(dump / "second.txt"), "second");
    // The light-profile viewer lets the user pick an unpacked file: the
    // program stays open until the test ends the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Close(), 0) << program.Output();

    const fs::path log = LogFile(root.path());
    ASSERT_FALSE(log.empty());
    std::vector<std::string> lines;
    std::istringstream in(Read(log));
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed only; a carriage return left at the end would break the
        // exact comparisons below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\tScopel"), std::string::npos) << lines[0];
    // The time differs on each run, so only its length is pinned: 19 characters of date and time,
    // a tab and the 6 letters make 26, with nothing after the name.
    EXPECT_EQ(lines[0].size(), std::string("YYYY-MM-DD HH:MM:SS\tScopel").size()) << lines[0];
    EXPECT_EQ(lines[1], "CViewerDlg::Load File Name:");
    EXPECT_EQ(lines[2], packed.string());
    EXPECT_EQ(lines[3], "End File Name");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Command Line"), std::string::npos) << line;
        EXPECT_EQ(line.find("SetFileToLoad"), std::string::npos) << line;
    }
}

TEST(ViewerProgram, UnknownFileKeepsTheMainDialogOpen) {
    plat::testing::TempRoot root;
    const fs::path file = fs::path(root.path()) / "unknown.con";
    std::ofstream(file) << "nothing a viewer knows";
    Program program(root.path(), {file.string()});
    ASSERT_TRUE(WaitFor([&] {
        const fs::path log = LogFile(root.path());
        // LogFile gives an empty path while there is no log yet, so that is tested before Read.
        return !log.empty() && Read(log).find("End File Name") != std::string::npos;
    }));
    // The log line comes while the program is still at work. The pause gives a program that would
    // wrongly end the time to do so before Running is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Close(), 0);
}

TEST(ViewerProgram, AnswersTheStandardOptions) {
    plat::testing::TempRoot root;
    {
        // Each run has its own block, so the first Program object is gone before the second
        // starts.
        Program help(root.path(), {"--help"});
        EXPECT_EQ(help.Wait(), 0);
        // rfind from position 0 can match only at the very start, so nothing may be printed before
        // the usage text.
        EXPECT_EQ(help.Output().rfind("Usage: Scopel6", 0), 0u) << help.Output();
    }
    {
        Program wrong(root.path(), {"--no-such-option"});
        EXPECT_EQ(wrong.Wait(), 2);
    }
}

// A file that cannot be read (missing, a FIFO) gets its box and the main
// dialog stays open; nothing waits on the FIFO.
TEST(ViewerProgram, UnreadableFileKeepsTheMainDialogOpen) {
    plat::testing::TempRoot root;
    const fs::path fifo = fs::path(root.path()) / "fifo.con";
    // No one opens the FIFO for writing, so a plain blocking open for reading would hang and the
    // log line below would not come.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fs::path(root.path()) / "missing.con", fifo}) {
        Program program(root.path(), {file.string()});
        ASSERT_TRUE(WaitFor([&] {
            const fs::path log = LogFile(root.path());
            return !log.empty() && Read(log).find("CViewerDlg: cannot open " + file.string()) != std::string::npos;
        })) << file;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(program.Running()) << file;
        EXPECT_EQ(program.Close(), 0) << file;
        // The next round starts without a log, so the text it waits for can come only from its own
        // run.
        fs::remove(LogFile(root.path()));
    }
}
