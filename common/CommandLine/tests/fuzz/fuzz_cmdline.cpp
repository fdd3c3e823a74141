// Fuzz target of the programs' option parser: the input is an argument
// vector (arguments separated by zero bytes). Every step names an option of
// the table, an operand or the end; a value is handed out exactly for the
// options that take one; the parse ends within one step per argument and
// letter; an early end has the status 0 or 2.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

const qln_cmdline_option kOptions[] = {
    {"colour", 'c', nullptr, "colour"},
    {"resolution", 'r', "DPI", "resolution"},
    {nullptr, 'q', nullptr, "quiet"},
    {"only-long", 0, "N", "long only"},
};
const qln_cmdline_program kProgram = {"fuzz", "[OPTION]... FILE", "Fuzzed.", nullptr, nullptr, kOptions, 4};

FILE* Sink() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::vector<std::string> args{"fuzz"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    size_t budget = 1;
    for (std::string& a : args) {
        argv.push_back(a.data());
        budget += a.size() + 1;
    }
    argv.push_back(nullptr);
    qln_cmdline cl;
    qln_cmdline_begin(&cl, &kProgram, static_cast<int>(args.size()), argv.data());
    cl.out = Sink();
    cl.err = Sink();
    for (size_t steps = 0;; ++steps) {
        if (steps > budget)
            std::abort();  // no end in sight
        const int r = qln_cmdline_next(&cl);
        if (r == QLN_CMDLINE_END)
            break;
        if (r == QLN_CMDLINE_EXIT) {
            if (cl.exit_status != 0 && cl.exit_status != QLN_EXIT_USAGE)
                std::abort();
            break;
        }
        if (r == QLN_CMDLINE_OPERAND) {
            if (!cl.value)
                std::abort();
            continue;
        }
        if (r < 0 || r >= kProgram.option_count)
            std::abort();
        if ((kOptions[r].value != nullptr) != (cl.value != nullptr))
            std::abort();
    }
    return 0;
}
