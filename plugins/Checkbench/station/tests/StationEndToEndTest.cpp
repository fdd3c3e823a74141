// The result database end to end: a file held by flock(1) from another
// process, the stand-in database program started with the split argument
// list, and two station processes appending at the same time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "StationRig.h"
#include "checkbench/station/StationBookkeeping.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/run_program.h"

namespace qln::checkbench {
namespace {

using namespace stationtest;

// Whether another process holds the file's lock now.
bool LockedElsewhere(const std::string& path)
{
    // A file that cannot be opened counts as not locked, so a poll simply goes on until the file
    // is there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Finds out by trying to take the lock without waiting. If that works, closing the descriptor
    // gives the lock up again at once.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// Polls up to 20 s of real time for something another process does.
template <class Condition>
bool WaitFor(Condition condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

TEST(StationEndToEnd, AFileHeldByFlockIsGivenUpAfterFourTries)
{
    ScratchFolder dir;
    const std::string db = dir / "db.csv";
    WriteText(db, "");
    plat::ChildProgram holder;
    // flock(1) keeps the lock for as long as its command runs, here at most 3 seconds, so the
    // tries below have to be over before that.
    ASSERT_TRUE(holder.Start({"flock", db, "sleep", "3"})) << plat::RunFailureText(holder.Error());
    // Start can return before the child has taken the lock; without this wait the first try might
    // succeed.
    ASSERT_TRUE(WaitFor([&] { return LockedElsewhere(db); }));

    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    FakeControls controls;
    CStationBookkeeping::Seams seams;
    seams.programPath = dir / "bin/StationHost";
    CStationBookkeeping station(controls, {}, seams);
    station.MutableSetup().ResultDbFilePath = db;
    station.MutableSetup().ResultDbProgram = STATION_STUB_DB_PROGRAM;
    station.MutableSetup().ResultDbParameters = dir / "argv.txt";
    controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_TRUE(station.AddDbRecord({}));
    {
        // The four pauses pass at once; the holder keeps its lock meanwhile.
        plat::ScopedManualClock clock;
        EXPECT_FALSE(station.SubmitDbProgram());
        // The manual clock begins at 1000 ms, and the four pauses add 2000.
        EXPECT_EQ(clock.clock().NowMs(), 1000u + 2000u);
    }
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Unable to save data in " + db);
    EXPECT_EQ(ReadText(db), "");
    holder.Stop();
    EXPECT_FALSE(fs::exists(dir / "argv.txt"));
}

TEST(StationEndToEnd, TheDatabaseProgramGetsTheSplitArgumentList)
{
    ScratchFolder dir;
    const std::string db = dir / "db.csv";
    const std::string out = dir / "argv.txt";
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    FakeControls controls;
    CStationBookkeeping::Seams seams;
    seams.programPath = dir / "bin/StationHost";
    CStationBookkeeping station(controls, {}, seams);
    station.MutableSetup().ResultDbFilePath = db;
    station.MutableSetup().ResultDbProgram = STATION_STUB_DB_PROGRAM;
    // A shell would run the second command and expand the variable.
    station.MutableSetup().ResultDbParameters = "\"" + out + "\" \"" + db + "\" \"two words\" ;touch\t$HOME";
    controls.text = "A1B2C3D4E5F6G7H";
    ASSERT_TRUE(station.AddDbRecord({}));
    const std::string line = station.PendingLine();
    ASSERT_TRUE(station.SubmitDbProgram());
    // The submit does not wait for the program to finish, so the test polls for its output.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
    // One argument per line, the program's own name first. The tab splits like a space, and
    // ";touch" and "$HOME" arrive literally.
    EXPECT_EQ(ReadText(out), std::string(STATION_STUB_DB_PROGRAM) + "\n" + out + "\n" + db +
                                 "\ntwo words\n;touch\n$HOME\n");
    EXPECT_EQ(ReadText(db), line + "\n");
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST(StationEndToEnd, TwoStationsAppendingAtOnceLeaveTwoWholeLines)
{
    ScratchFolder dir;
    const std::string db = dir / "db.csv";
    // Long lines, so that unguarded writes would interleave.
    const std::string parts[2] = {std::string(512 * 1024, 'a'), std::string(512 * 1024, 'b')};
    // The pipe is the starting signal: both children block in read until the parent writes, which
    // brings their appends close together.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        // The child leaves through _exit, so it does not run the destructors of the objects it
        // inherited, such as the scratch folder that the parent still needs.
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            ::close(go[1]);
            FakeControls controls;
            CStationBookkeeping::Seams seams;
            seams.programPath = dir / "bin/StationHost";
            CStationBookkeeping station(controls, {}, seams);
            station.MutableSetup().ResultDbFilePath = db;
            // The part number is the first field of the line, which makes it the place to put the
            // long text.
            station.MutableSetup().PartNumber = parts[i];
            controls.text = "A1B2C3D4E5F6G7H";
            char byte = 0;
            const bool started = ::read(go[0], &byte, 1) == 1;
            // No database program is set here, and the submit still succeeds once the line is
            // written.
            const bool ok = started && station.AddDbRecord({}) && station.SubmitDbProgram();
            ::_exit(ok ? 0 : 1);
        }
    }
    ::close(go[0]);
    // Two bytes, one for each child.
    ASSERT_EQ(::write(go[1], "xx", 2), 2);
    ::close(go[1]);
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ReadText(db);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    const size_t first = text.find('\n');
    // The 2 stands for the two newlines. With "aa\nbbb\n" the size is 7 and first is 2, so the
    // second line has 7 - 2 - 2 = 3 characters.
    std::vector<std::string> lines = {text.substr(0, first), text.substr(first + 1, text.size() - first - 2)};
    // Either child may have written first; sorting puts the line of "a" before that of "b".
    std::sort(lines.begin(), lines.end());
    for (int i = 0; i < 2; ++i) {
        const char own = i == 0 ? 'a' : 'b';
        const char other = i == 0 ? 'b' : 'a';
        EXPECT_TRUE(lines[i].starts_with(parts[i] + ",A1B2C3D4E5F6G7H,")) << i;
        EXPECT_TRUE(lines[i].ends_with(",CFG_NULL,,,")) << i;
        // The other fields hold no small "a" or "b", so the count must be exact; a mixed or cut
        // line would change it.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), own), 512 * 1024);
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), other), 0);
    }
}

}  // namespace
}  // namespace qln::checkbench
