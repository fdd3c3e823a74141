// The USB 3 check's read-back over any read replies, through the scripted
// stand-in library: per pass up to ten replies (a result and a length of
// bytes that are the pattern with bytes from the input laid over it), the
// comparison and the error counting. Checked: the passes and good passes
// stay within the settings, and the operator is asked at most once a pass.
//
// Input: byte 0 flags (bits 0-3 passes, bit 4 AlwaysUseError, bit 5 answer
// Yes), then replies: a result byte (0 good, 1 CHECK CONDITION, else the
// library's error), a length (3 bytes, at most 4 KiB past the 4 MiB), an offset (3 bytes) and
// a run of input bytes (1 byte count) laid over the pattern there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzScriptedScanner.h"
#include "ScriptedScanner.h"
#include "checkbench/checks/CheckUSB3.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace {

using qlntest::Bytes;
using Reader = qlntest::FuzzReader;

qlntest::ScriptedScanner* g_scanner = nullptr;
Bytes g_pattern;

int UInt24(Reader& in) { return in.Byte() << 16 | in.Byte() << 8 | in.Byte(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scanner = qlntest::InstallQuietScriptedScanner();
    g_pattern.resize(qln::checkbench::kUsb3PatternBytes);
    qln::checkbench::FillUsb3Pattern(g_pattern.data(), g_pattern.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qln::checkbench;
    if (size < 1)
        return 0;
    static plat::ManualClock clock;
    plat::SetClock(&clock);
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    qln::worker::CheckUSB3ParamRecord settings;
    settings.Times4Mb = flags & 0x0F;
    settings.AlwaysUseError = (flags & 0x10) != 0;
    qlntest::ScriptedScanner& sc = *g_scanner;
    sc.reads.clear();
    sc.lastRead.clear();
    sc.commands.clear();
    sc.lastAsc = 0x4700;
    auto& replies = sc.reads[0];
    while (in.at < in.size && replies.size() < 12) {
        const uint8_t kind = in.Byte();
        qlntest::Answer a;
        a.code = kind == 0 ? 0 : kind == 1 ? 2 : -static_cast<int>(kind);
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(UInt24(in)), g_pattern.size() + 4096);
        const std::size_t offset = static_cast<std::size_t>(UInt24(in));
        const Bytes run = in.Take(in.Byte());
        a.bytes.assign(g_pattern.begin(), g_pattern.begin() + static_cast<std::ptrdiff_t>(std::min(length, g_pattern.size())));
        if (length > g_pattern.size()) a.bytes.resize(length, 0);
        for (std::size_t i = 0; i < run.size() && offset + i < a.bytes.size(); ++i) a.bytes[offset + i] = run[i];
        replies.push_back(std::move(a));
    }
    qln::op::ScriptedPrompt prompt;
    for (int i = 0; i < 64; ++i) prompt.Push((flags & 0x20) ? qln::op::Answer::Yes : qln::op::Answer::No);
    qln::op::ScopedOperatorPrompt scoped(prompt);
    auto wrapper = std::make_unique<CScanner>();
    wrapper->AttachHandle(100);
    CResults_CheckUSB3 results;
    CCheckUSB3 check(std::move(wrapper), &settings, &results);
    (void)check.DataTransitionTest();
    if (results.m_iExpected4MbTransfers != settings.Times4Mb || results.m_iSucceeded4MbTransfers < 0 ||
        results.m_iSucceeded4MbTransfers > results.m_iExpected4MbTransfers)
        std::abort();
    if (static_cast<int>(prompt.Asked().size()) > settings.Times4Mb) std::abort();
    if (static_cast<int>(sc.Count("read")) > settings.Times4Mb * kUsb3ReadCalls) std::abort();
    plat::SetClock(nullptr);
    return 0;
}
