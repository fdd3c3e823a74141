// A scripted scanner behind the stand-in library, and a fixture that installs
// it, runs on the manual clock and logs into its own folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeScanner.h"
#include "platform/clock.h"
#include "qln_test_root.h"

namespace calporttest {

using Bytes = std::vector<uint8_t>;

// One command as the scanner saw it.
struct Command {
    std::string op;  // "inquiry", "page", "read", "send", "readbuffer", "writebuffer", "senddiag", "recvdiag"
    int a = 0;       // page / data type / mode
    int b = 0;       // qualifier / buffer id
    int offset = 0;
    int length = 0;
    Bytes data;      // data sent to the scanner
};

struct Answer {
    int code = 0;
    Bytes bytes;     // copied to the caller's buffer (at most its length)
};

class ScriptedScanner : public FakeScanner {
public:
    std::map<int, Bytes> pages;                       // 0xFF standard data, else page code
    std::map<int, int> pageReads;                     // INQUIRY commands per page
    std::map<int, std::deque<Answer>> reads;          // data type << 16 | qualifier
    std::map<int, Answer> lastRead;                   // answer once the queue is used up
    std::map<int, Bytes> buffers;                     // READ/WRITE BUFFER contents by id
    std::map<int, int> failBuffer;                    // id -> code for every access
    std::deque<Answer> diagnostics;                   // RECEIVE DIAGNOSTIC answers
    int sendResult = 0;
    int sendDiagnosticResult = 0;
    int lastAsc = 0;
    std::vector<Command> commands;
    std::function<void()> onStatusRead;               // called at every READ 0x80/0
    // READ BUFFER answered by the test: a result, or -1 to use the buffers.
    std::function<int(int id, int offset, int length, uint8_t* out)> readHook;

    int GetLastAsc(int) override { return lastAsc; }
    int Inquiry(int h, void* buffer, int length) override { return InquiryPage(h, buffer, length, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override;
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override;
    int Send(int, void* buffer, int length, int dataType, int qualifier) override;
    int ReadBuffer(int, void* buffer, int mode, int id, int offset, int length) override;
    int WriteBuffer(int, void* buffer, int mode, int id, int offset, int length) override;
    int SendDiagnostic(int, void* parameters, int length) override;
    int ReceiveDiagnostic(int, void* buffer, int length) override;

    std::vector<Command> Of(const std::string& op) const;
};

// A 255-byte page with byte 3 = validLength - 4.
Bytes MakePage(int page, int validLength);

class FakeScannerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The process log's lines so far (line ends removed).
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    ScriptedScanner m_scanner;
    int m_handle = 100;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace calporttest
