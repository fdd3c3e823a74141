// The option parser shared by every program: what it hands the program, and
// what it answers itself (--help, --version, faults with exit status 2).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

// Covers the kinds of entry the parser tells apart: both names with and without a value, letter
// only, and long name only.
const qln_cmdline_option kOptions[] = {
    {"colour", 'c', nullptr, "scan in colour"},
    {"resolution", 'r', "DPI", "the resolution"},
    {nullptr, 'q', nullptr, "quiet"},
    {"only-long", 0, "N", "a long option with a value and a rather long name to wrap"},
};
// The two-line synopsis makes the usage print an "or:" line as well.
const qln_cmdline_program kProgram = {
    "prog", "[OPTION]... FILE\n--list", "Does things.", "Before the options.", "After the options.", kOptions, 4,
};

// Everything one parse gives: the steps, then the exit status when it ended
// early, and what went to the standard streams.
struct Parse {
    std::vector<std::string> steps;
    // Stays -1 when the parse reached the end of the arguments without help, version or a fault.
    int exit = -1;
    std::string out, err;
};

std::string ReadAll(FILE* f) {
    // Writing left the position at the end of the file, so it is flushed and rewound before
    // reading.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    return text;
}

// Runs a whole parse with descriptors 1 and 2 pointed at temporary files, so that what the parser
// prints can be compared as text.
Parse ParseArgs(std::vector<std::string> args) {
    // Inserted before the pointers are gathered: a later insert could move the strings and leave
    // argv dangling.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // Ends argv as main's is ended; argc is taken from args and doesn't count it.
    argv.push_back(nullptr);
    Parse p;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    // Text buffered earlier must go to the real streams, or it would turn up in the captured
    // output.
    std::fflush(stdout);
    std::fflush(stderr);
    // The originals are kept as duplicates so that they can be put back afterwards.
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    qln_cmdline cl;
    qln_cmdline_begin(&cl, &kProgram, static_cast<int>(args.size()), argv.data());
    for (int r; (r = qln_cmdline_next(&cl)) != QLN_CMDLINE_END;) {
        if (r == QLN_CMDLINE_EXIT) {
            p.exit = cl.exit_status;
            break;
        }
        // Each step is written as text: "-r 300" becomes "resolution=300", an operand x becomes
        // "operand x", and the option without a long name becomes "q".
        if (r == QLN_CMDLINE_OPERAND)
            p.steps.push_back("operand " + std::string(cl.value));
        else
            p.steps.push_back(std::string(kOptions[r].name ? kOptions[r].name : "q") +
                              (cl.value ? "=" + std::string(cl.value) : ""));
    }
    // Flushed while the descriptors still point at the temporary files; after the switch back the
    // text would land on the real streams.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    p.out = ReadAll(out);
    p.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return p;
}

using Steps = std::vector<std::string>;

// Different spellings of one option must give the same steps, and a parse that succeeds must print
// nothing.
TEST(CommandLine, OptionsAndOperandsInEveryForm) {
    struct Case {
        std::vector<std::string> args;
        Steps steps;
    } cases[] = {
        {{}, {}},
        {{"-c", "a.pnm"}, {"colour", "operand a.pnm"}},
        {{"--colour", "--resolution", "300"}, {"colour", "resolution=300"}},
        {{"--resolution=300"}, {"resolution=300"}},
        {{"--resolution="}, {"resolution="}},
        {{"-r", "300"}, {"resolution=300"}},
        {{"-r300"}, {"resolution=300"}},
        {{"-cqr", "75"}, {"colour", "q", "resolution=75"}},
        {{"-cr75", "x"}, {"colour", "resolution=75", "operand x"}},
        {{"-r", "-c"}, {"resolution=-c"}},  // a value may begin with a dash
        {{"--", "-c", "--help"}, {"operand -c", "operand --help"}},
        {{"-", "b"}, {"operand -", "operand b"}},
        {{"--only-long", "5"}, {"only-long=5"}},
    };
    for (const Case& c : cases) {
        const Parse p = ParseArgs(c.args);
        EXPECT_EQ(p.steps, c.steps) << ::testing::PrintToString(c.args);
        // The parse ran to its end, with no early exit.
        EXPECT_EQ(p.exit, -1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(p.out + p.err, "") << ::testing::PrintToString(c.args);
    }
}

// The message must be the first thing on standard error and the usage must follow it, while
// standard output stays empty.
TEST(CommandLine, FaultsEndWithStatusTwoAndTheUsageOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "prog: unknown option '--bogus'\n"},
        {{"--bogus=1"}, "prog: unknown option '--bogus'\n"},
        {{"-x"}, "prog: unknown option '-x'\n"},
        {{"-cx"}, "prog: unknown option '-x'\n"},
        {{"--colour=yes"}, "prog: option '--colour' takes no value\n"},
        {{"--resolution"}, "prog: option '--resolution' needs a value (DPI)\n"},
        {{"-r"}, "prog: option '-r' needs a value (DPI)\n"},
        {{"--help=1"}, "prog: unknown option '--help'\n"},
        {{"--col"}, "prog: unknown option '--col'\n"},  // no abbreviations
    };
    for (const Case& c : cases) {
        // In "-cx" the valid 'c' is handed out first and the fault comes with the next letter,
        // which is why the steps aren't compared here.
        const Parse p = ParseArgs(c.args);
        EXPECT_EQ(p.exit, QLN_EXIT_USAGE) << c.says;
        EXPECT_EQ(p.out, "") << c.says;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(p.err.rfind(c.says, 0), 0u) << p.err;
        EXPECT_NE(p.err.find("\nUsage: prog [OPTION]... FILE\n"), std::string::npos) << p.err;
    }
}

// Arguments are answered in order: "-c" is still handed out, then "--help" ends the parse, so
// "--bogus" is never reached and raises no fault.
TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputBeforeAnythingElse) {
    const Parse help = ParseArgs({"-c", "--help", "--bogus"});
    EXPECT_EQ(help.steps, Steps{"colour"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.err, "");
    // Pins the layout exactly, including the padding: "  -q" is 4 characters wide and gets 24
    // spaces to reach column 28.
    EXPECT_EQ(help.out,
              "Usage: prog [OPTION]... FILE\n"
              "  or:  prog --list\n"
              "Does things.\n"
              "\n"
              "Before the options.\n"
              "\n"
              "Options:\n"
              "  -c, --colour              scan in colour\n"
              "  -r, --resolution=DPI      the resolution\n"
              "  -q                        quiet\n"
              "      --only-long=N         a long option with a value and a rather long name to wrap\n"
              "      --help                show this help and exit\n"
              "      --version             show the version and exit\n"
              "\n"
              "After the options.\n");
    const Parse version = ParseArgs({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
              std::string("prog (Qln scanner software) ") + QLN_EXPECTED_PACKAGE_VERSION);
    EXPECT_STREQ(qln_package_version(), QLN_EXPECTED_PACKAGE_VERSION);
}

TEST(CommandLine, ProgramsWithoutArgumentsOfTheirOwn) {
    // Writable arrays, because argv is a char** and string literals can't be passed as char*.
    char name[] = "prog", help[] = "--help", extra[] = "x", dash[] = "-c";
    char* none[] = {name, nullptr};
    char* withHelp[] = {name, help, nullptr};
    char* withOperand[] = {name, extra, nullptr};
    char* withOption[] = {name, dash, nullptr};
    // An empty synopsis must leave no space after the name, hence "Usage: prog" followed directly
    // by the line break below. The table is null with a count of 0, so no entry of it is read.
    const qln_cmdline_program bare = {"prog", "", "Lists.", nullptr, nullptr, nullptr, 0};
    // No argument at all: -1 tells the program to go on.
    EXPECT_EQ(qln_cmdline_only_standard(&bare, 1, none), -1);
    std::fflush(stdout);
    const int saved = ::dup(1);
    FILE* sink = std::tmpfile();
    ::dup2(::fileno(sink), 1);
    const int helpStatus = qln_cmdline_only_standard(&bare, 2, withHelp);
    // Must come before standard output is put back, or the usage would miss the temporary file.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(helpStatus, 0);
    EXPECT_EQ(ReadAll(sink).rfind("Usage: prog\nLists.\n", 0), 0u);
    std::fclose(sink);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qln_cmdline_only_standard(&bare, 2, withOperand), QLN_EXIT_USAGE);
    // With an empty table "-c" is already a fault inside the parser, so the message says "unknown
    // option"; the operand above is handed out first and then refused as an "unexpected argument".
    EXPECT_EQ(qln_cmdline_only_standard(&bare, 2, withOption), QLN_EXIT_USAGE);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("prog: unexpected argument 'x'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("prog: unknown option '-c'\n"), std::string::npos) << err;
}

}  // namespace
