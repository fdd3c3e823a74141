/*
 * Stands in for a scanner in tests. Nearly all calls are first recorded as a Command, then
 * answered from result fields, maps or queues the test filled. Where a queue exists, its front
 * answer is used up first and the fixed result applies once it is empty. Recording comes before
 * answering, so onCommand can still change what the current call returns. InstallFakeScanner at
 * the end loads the library beside the test executable and passes it the scanner object that will
 * get the calls.
 */
#include "ScriptedScanner.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace qlntest {

namespace {
constexpr int kCheckCondition = 2;
// Additional sense code times 256 plus qualifier: 0x24 and 0 give 0x2400, SCSI's "invalid field in
// CDB".
constexpr int kInvalidField = 0x2400;

// Copies at most length bytes and leaves the rest of the target as it was, so a short answer does
// not clear the caller's buffer.
void CopyOut(const Bytes& from, void* to, int length)
{
    if (from.empty() || length <= 0)
        return;
    std::memcpy(to, from.data(), std::min<size_t>(from.size(), static_cast<size_t>(std::max(length, 0))));
}

Command Simple(const char* op, int a = 0, int b = 0)
{
    Command c;
    c.op = op;
    c.a = a;
    c.b = b;
    return c;
}

// A null pointer or a length of zero or less gives an empty vector, so such calls can still be
// recorded.
Bytes Take(const void* data, int length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return p && length > 0 ? Bytes(p, p + length) : Bytes{};
}
}  // namespace

// The page stays 255 bytes long whatever validLength says: 36 puts 32 into byte 3 and leaves the
// tail zero.
Bytes MakePage(int page, int validLength)
{
    Bytes p(255, 0);
    p[0] = 0x06;
    p[1] = static_cast<uint8_t>(page);
    p[3] = static_cast<uint8_t>(validLength - 4);
    return p;
}

Bytes StatusRecord(int state, int paper)
{
    Bytes r(21, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}

// 0x01020304 at byte 10 stores 01 at 10 and 04 at 13; at() throws if the four bytes run past the
// page.
void SetBigEndian32(Bytes& page, int byte, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        page.at(static_cast<size_t>(byte + i)) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The callback gets a reference into commands, which holds only until another command is recorded.
void ScriptedScanner::Record(Command command)
{
    commands.push_back(std::move(command));
    if (onCommand)
        onCommand(commands.back());
}

// A page the test did not supply fails with a check condition and sets lastAsc; the request is
// counted and recorded all the same. A success leaves lastAsc unchanged.
int ScriptedScanner::InquiryPage(int, void* buffer, int length, int page)
{
    ++pageReads[page];
    Record({page == 0xFF ? "inquiry" : "page", page, 0, 0, length, {}});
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
    Record({"read", dataType, qualifier, 0, length, {}});
    // Runs before the answer is looked up, so the callback can queue the answer for this very
    // read.
    if (dataType == 0x80 && qualifier == 0 && onStatusRead)
        onStatusRead();
    // Data type 0x80 with qualifier 0 gives key 0x800000. An unknown key creates a default answer:
    // success with no bytes.
    const int key = dataType << 16 | qualifier;
    Answer answer = lastRead[key];
    auto& queue = reads[key];
    if (!queue.empty()) {
        answer = queue.front();
        queue.pop_front();
    }
    // A failing answer touches neither the buffer nor the received count. On success the count is
    // what fitted: a 21-byte record read with length 8 reports 8.
    if (answer.code == 0) {
        CopyOut(answer.bytes, buffer, length);
        *received = static_cast<int>(std::min<size_t>(answer.bytes.size(), static_cast<size_t>(std::max(length, 0))));
    }
    return answer.code;
}

int ScriptedScanner::Send(int, void* buffer, int length, int dataType, int qualifier)
{
    Record({"send", dataType, qualifier, 0, length, Take(buffer, length)});
    return sendResult;
}

// Three sources in order: a failure set for the id, then the test's hook, then the stored bytes.
// The recorded data is what the caller's buffer held before the answer, so that buffer must be
// readable.
int ScriptedScanner::ReadBuffer(int, void* buffer, int mode, int id, int offset, int length)
{
    Record({"readbuffer", mode, id, offset, length, Take(buffer, length)});
    if (const auto it = failBuffer.find(id); it != failBuffer.end())
        return it->second;
    if (readHook) {
        const int handled = readHook(id, offset, length, static_cast<uint8_t*>(buffer));
        if (handled != -1)
            return handled;
    }
    const Bytes& b = buffers[id];
    auto* out = static_cast<uint8_t*>(buffer);
    // Bytes past the stored contents read as zero, so an id nobody wrote reads as all zeros.
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<size_t>(offset + i) < b.size() ? b[static_cast<size_t>(offset + i)] : 0;
    return 0;
}

int ScriptedScanner::WriteBuffer(int, void* buffer, int mode, int id, int offset, int length)
{
    Record({"writebuffer", mode, id, offset, length, Take(buffer, length)});
    if (const auto it = failBuffer.find(id); it != failBuffer.end())
        return it->second;
    Bytes& b = buffers[id];
    // Contents grow but do not shrink: 4 bytes at offset 4 of an empty buffer make 8 bytes, the
    // first four zero.
    if (b.size() < static_cast<size_t>(offset + length))
        b.resize(static_cast<size_t>(offset + length), 0);
    if (length > 0)
        std::memcpy(b.data() + offset, buffer, static_cast<size_t>(length));
    return 0;
}

int ScriptedScanner::SendDiagnostic(int, void* parameters, int length)
{
    Record({"senddiag", 0, 0, 0, length, Take(parameters, length)});
    return sendDiagnosticResult;
}

int ScriptedScanner::ReceiveDiagnostic(int, void* buffer, int length)
{
    Record({"recvdiag", 0, 0, 0, length, {}});
    // With nothing queued the call succeeds and leaves the buffer alone.
    if (diagnostics.empty())
        return 0;
    const Answer answer = diagnostics.front();
    diagnostics.pop_front();
    if (answer.code == 0)
        CopyOut(answer.bytes, buffer, length);
    return answer.code;
}

int ScriptedScanner::OpenLib2(const char* caller)
{
    const std::string text = caller ? caller : "";
    Record({"openlib", 0, 0, 0, static_cast<int>(text.size()), Bytes(text.begin(), text.end())});
    return openLibResult;
}

int ScriptedScanner::CloseLib()
{
    Record(Simple("closelib"));
    return closeLibResult;
}

int ScriptedScanner::RescanScsiBus()
{
    Record(Simple("rescan"));
    // The next listing starts at the first id again, even if the caller does not ask for the
    // first.
    m_nextIndex = 0;
    return rescanResult;
}

int ScriptedScanner::ApplyDataProcessing(int on)
{
    Record(Simple("applydp", on));
    return 0;
}

// With the default list {100}, a first call gives 100 and the following one listEndResult. The
// open flag is not written.
int ScriptedScanner::GetNextScanner(int* id, int*, int first)
{
    Record(Simple("next", first));
    if (nextScannerResult != 0)
        return nextScannerResult;
    if (first)
        m_nextIndex = 0;
    if (m_nextIndex >= scannerIds.size())
        return listEndResult;
    *id = scannerIds[m_nextIndex++];
    return 0;
}

int ScriptedScanner::OpenScanner(int h)
{
    Record(Simple("open", h));
    return openScannerResult;
}

int ScriptedScanner::CloseScanner(int h)
{
    Record(Simple("close", h));
    return closeScannerResult;
}

// Unlike its neighbours this call is not recorded, so it does not show up in commands or Count.
int ScriptedScanner::GetScannerId(int h, int* id)
{
    if (scannerIdResult != 0)
        return scannerIdResult;
    const auto it = scannerIdOf.find(h);
    if (id)
        *id = it != scannerIdOf.end() ? it->second : h;
    return 0;
}

int ScriptedScanner::ReserveUnit(int h)
{
    Record(Simple("reserve", h));
    return reserveResult;
}

int ScriptedScanner::ReleaseUnit(int h)
{
    Record(Simple("release", h));
    return releaseResult;
}

int ScriptedScanner::TestUnitReady(int h)
{
    Record(Simple("tur", h));
    if (!testUnitReadyAnswers.empty()) {
        const int answer = testUnitReadyAnswers.front();
        testUnitReadyAnswers.pop_front();
        return answer;
    }
    return testUnitReadyResult;
}

int ScriptedScanner::SetWindow(int, void* window, int length)
{
    Record({"setwindow", 0, 0, 0, length, Take(window, length)});
    return setWindowResult;
}

int ScriptedScanner::Scan(int, void* windows, int length)
{
    Record({"scan", 0, 0, 0, length, Take(windows, length)});
    if (!scanAnswers.empty()) {
        const int answer = scanAnswers.front();
        scanAnswers.pop_front();
        return answer;
    }
    return scanResult;
}

int ScriptedScanner::ObjectPosition(int, int function, int position)
{
    Record(Simple("objpos", function, position));
    return objectPositionResult;
}

unsigned int ScriptedScanner::GetHardwareType(int h)
{
    Record(Simple("hwtype", h));
    return hardwareType;
}

int ScriptedScanner::GetScannerNameToDisplay(int, char* buffer, unsigned char size)
{
    Record(Simple("name", size));
    if (displayNameResult != 0)
        return displayNameResult;
    // Checked before size - 1 below, which would wrap round to a huge length for 0.
    if (size == 0)
        return static_cast<int>(0x80004005u);
    // Keeps one byte for the terminator: size 8 turns "Scanner X" into "Scanner".
    const size_t n = std::min<size_t>(displayName.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, displayName.data(), n);
    buffer[n] = 0;
    return 0;
}

int ScriptedScanner::WriteTextToLog(int, const char* text)
{
    const std::string t = text ? text : "";
    Record({"textlog", 0, 0, 0, static_cast<int>(t.size()), Bytes(t.begin(), t.end())});
    return 0;
}

// Returns copies in the order recorded, so the result stays valid while further commands arrive.
std::vector<Command> ScriptedScanner::Of(const std::string& op) const
{
    std::vector<Command> out;
    std::copy_if(commands.begin(), commands.end(), std::back_inserter(out),
                 [&](const Command& c) { return c.op == op; });
    return out;
}

}  // namespace qlntest

// Returns false if the library or its entry cannot be found. The load is tried once per process,
// so a failed load is remembered too.
bool InstallFakeScanner(FakeScanner* scanner)
{
    // Opened once and kept: unloading the stand-in between tests would lose
    // the installed scanner before the binding loads the library again.
    static void* module = [] {
        char exe[4096] = {};
        // readlink writes no terminator; the zeroed array and the byte held back supply it.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return static_cast<void*>(nullptr);
        const std::string library = (std::filesystem::path(exe).parent_path() / "libQlnLowLevel64.so").string();
        return ::dlopen(library.c_str(), RTLD_NOW);
    }();
    if (module == nullptr)
        return false;
    auto install = reinterpret_cast<FakeInstallFunction>(::dlsym(module, kFakeInstallEntry));
    if (install == nullptr)
        return false;
    install(scanner);
    return true;
}
