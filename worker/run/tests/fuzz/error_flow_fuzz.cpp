// Fuzz target of the error flow: any text as an ErrorFlow value. A parse that
// succeeds leaves exactly one action and only the two remedy bits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/notify.h"
#include "run/ErrorFlow.h"

namespace {
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = (plat::SetNotifyHandler(&Quiet), true);
    (void)once;
    qln::worker::CErrorFlow flow;
    const bool ok = flow.Parse(std::string(reinterpret_cast<const char*>(data), size));
    if (ok && !flow.IsAction(1) && !flow.IsAction(2)) __builtin_trap();
    if ((flow.AllowedRemedies() & ~3u) != 0) __builtin_trap();
    (void)flow.CanTry(flow.AllowedRemedies());
    return 0;
}
