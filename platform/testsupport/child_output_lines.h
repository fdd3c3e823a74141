// Tests that run a host program and read what it prints, line by line.
// Header only; a test that includes it links qln_platform.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/run_program.h"

namespace plat::testing {

// Runs `argv` with its standard output on a pipe, hands every line (without
// its newline) to `onLine` as it comes, and waits up to `endMs` for the
// program's end; its exit status. Not starting or not ending in time fails
// the test.
inline int RunReadingLines(const std::vector<std::string>& argv, uint64_t endMs,
                           const std::function<void(const std::string&)>& onLine)
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    plat::ChildProgram program;
    EXPECT_TRUE(program.Start(argv, fds[1]));
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    char buffer[4096];
    while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) {
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        onLine(text);
    }
    if (out != nullptr)
        std::fclose(out);
    EXPECT_EQ(program.Wait(endMs, {}), plat::ChildProgram::WaitEnd::Ended);
    return program.ExitStatus();
}

}  // namespace plat::testing
