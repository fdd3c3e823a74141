// Fuzz target: the control channel's answers to arbitrary bytes taken as
// request lines (split at '\n'), with handlers that do nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/control_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qlnemu::CControlChannel channel([] {
        qlnemu::CControlChannel::Handlers h;
        h.loadSheet = [](qlnemu::optics::SheetKind) { return std::string(); };
        h.truth = [] { return std::string("a\nend\nb"); };
        h.quit = [] {};
        return h;
    }());
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (at <= input.size()) {
        const std::size_t end = input.find('\n', at);
        const std::string_view line = input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        bool quit = false;
        const std::string answer = channel.Answer(line, quit);
        if (answer.empty() || answer.back() != '\n') __builtin_trap();
        // One line for everything but the truth, which ends with "end".
        if (answer.rfind("error ", 0) != 0 && answer != "ok\n" && answer.size() < 4) __builtin_trap();
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return 0;
}
