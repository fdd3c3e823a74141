#include "FakeScannerRig.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"

namespace calporttest {

namespace {
constexpr int kCheckCondition = 2;
constexpr int kInvalidField = 0x2400;

void CopyOut(const Bytes& from, void* to, int length)
{
    std::memcpy(to, from.data(), std::min<size_t>(from.size(), static_cast<size_t>(std::max(length, 0))));
}

Bytes Take(const void* data, int length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return p && length > 0 ? Bytes(p, p + length) : Bytes{};
}
}  // namespace

Bytes MakePage(int page, int validLength)
{
    Bytes p(255, 0);
    p[0] = 0x06;
    p[1] = static_cast<uint8_t>(page);
    p[3] = static_cast<uint8_t>(validLength - 4);
    return p;
}

int ScriptedScanner::InquiryPage(int, void* buffer, int length, int page)
{
    ++pageReads[page];
    commands.push_back({page == 0xFF ? "inquiry" : "page", page, 0, 0, length, {}});
    const auto it = pages.find(page);
    if (it == pages.end()) {
        lastAsc = kInvalidField;
        return kCheckCondition;
    }
    CopyOut(it->second, buffer, length);
    return 0;
}

int ScriptedScanner::Read(int, void* buffer, int length, int dataType, int qualifier, int* received)
{
    commands.push_back({"read", dataType, qualifier, 0, length, {}});
    if (dataType == 0x80 && qualifier == 0 && onStatusRead)
        onStatusRead();
    const int key = dataType << 16 | qualifier;
    Answer answer = lastRead[key];
    auto& queue = reads[key];
    if (!queue.empty()) {
        answer = queue.front();
        queue.pop_front();
    }
    if (answer.code == 0) {
        CopyOut(answer.bytes, buffer, length);
        *received = static_cast<int>(std::min<size_t>(answer.bytes.size(), static_cast<size_t>(length)));
    }
    return answer.code;
}

int ScriptedScanner::Send(int, void* buffer, int length, int dataType, int qualifier)
{
    commands.push_back({"send", dataType, qualifier, 0, length, Take(buffer, length)});
    return sendResult;
}

int ScriptedScanner::ReadBuffer(int, void* buffer, int mode, int id, int offset, int length)
{
    commands.push_back({"readbuffer", mode, id, offset, length, Take(buffer, length)});
    if (const auto it = failBuffer.find(id); it != failBuffer.end())
        return it->second;
    if (readHook) {
        const int handled = readHook(id, offset, length, static_cast<uint8_t*>(buffer));
        if (handled != -1)
            return handled;
    }
    const Bytes& b = buffers[id];
    auto* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<size_t>(offset + i) < b.size() ? b[static_cast<size_t>(offset + i)] : 0;
    return 0;
}

int ScriptedScanner::WriteBuffer(int, void* buffer, int mode, int id, int offset, int length)
{
    commands.push_back({"writebuffer", mode, id, offset, length, Take(buffer, length)});
    if (const auto it = failBuffer.find(id); it != failBuffer.end())
        return it->second;
    Bytes& b = buffers[id];
    if (b.size() < static_cast<size_t>(offset + length))
        b.resize(static_cast<size_t>(offset + length), 0);
    std::memcpy(b.data() + offset, buffer, static_cast<size_t>(length));
    return 0;
}

int ScriptedScanner::SendDiagnostic(int, void* parameters, int length)
{
    commands.push_back({"senddiag", 0, 0, 0, length, Take(parameters, length)});
    return sendDiagnosticResult;
}

int ScriptedScanner::ReceiveDiagnostic(int, void* buffer, int length)
{
    commands.push_back({"recvdiag", 0, 0, 0, length, {}});
    if (diagnostics.empty())
        return 0;
    const Answer answer = diagnostics.front();
    diagnostics.pop_front();
    if (answer.code == 0)
        CopyOut(answer.bytes, buffer, length);
    return answer.code;
}

std::vector<Command> ScriptedScanner::Of(const std::string& op) const
{
    std::vector<Command> out;
    std::copy_if(commands.begin(), commands.end(), std::back_inserter(out),
                 [&](const Command& c) { return c.op == op; });
    return out;
}

void FakeScannerTest::SetUp()
{
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string library = (std::filesystem::path(exe).parent_path() / "libQlnLowLevel64.so").string();
    void* module = ::dlopen(library.c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto install = reinterpret_cast<FakeInstallFunction>(::dlsym(module, kFakeInstallEntry));
    ASSERT_NE(install, nullptr);
    install(&m_scanner);
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("calport.log");
    SetLogFile(m_log);
}

void FakeScannerTest::TearDown()
{
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) {
        const std::string library = (std::filesystem::path(exe).parent_path() / "libQlnLowLevel64.so").string();
        if (void* module = ::dlopen(library.c_str(), RTLD_NOW)) {
            reinterpret_cast<FakeInstallFunction>(::dlsym(module, kFakeInstallEntry))(nullptr);
            ::dlclose(module);
        }
    }
}

std::vector<std::string> FakeScannerTest::LogLines() const
{
    TheLog().Flush();
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool FakeScannerTest::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace calporttest
