// A scripted scanner behind the stand-in library: answers from maps and
// queues the test fills, and records every command as the scanner saw it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeScanner.h"

namespace qlntest {

using Bytes = std::vector<uint8_t>;

// Takes a fuzz input apart: bytes and byte runs, zeros once it is used up.
struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    Bytes Take(size_t n)
    {
        n = std::min(n, size - at);
        Bytes b(data + at, data + at + n);
        at += n;
        return b;
    }
};

// One command as the scanner saw it.
struct Command {
    // "inquiry", "page", "read", "send", "readbuffer", "writebuffer", "senddiag",
    // "recvdiag", "openlib", "closelib", "rescan", "applydp", "next", "open",
    // "close", "reserve", "release", "tur", "setwindow", "scan", "objpos",
    // "hwtype", "name", "textlog"
    std::string op;
    int a = 0;       // page / data type / mode / OBJECT POSITION function / flag
    int b = 0;       // qualifier / buffer id / OBJECT POSITION position
    int offset = 0;
    int length = 0;
    Bytes data;      // data sent to the scanner (texts as their characters)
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

    // Library and list.
    int openLibResult = 0;
    int closeLibResult = 0;
    int rescanResult = 0;
    std::vector<int> scannerIds{100};                 // listed by GetNextScanner
    int listEndResult = -117;                         // after the last id
    int nextScannerResult = 0;                        // non-zero: every call fails with it
    int openScannerResult = 0;
    int closeScannerResult = 0;
    std::map<int, int> scannerIdOf;                   // handle -> identifier; unlisted: the handle
    int scannerIdResult = 0;
    int reserveResult = 0;
    int releaseResult = 0;
    std::deque<int> testUnitReadyAnswers;             // then testUnitReadyResult
    int testUnitReadyResult = 0;
    int setWindowResult = 0;
    std::deque<int> scanAnswers;                      // then scanResult
    int scanResult = 0;
    int objectPositionResult = 0;
    unsigned int hardwareType = 4;
    std::string displayName = "Scanner X";
    int displayNameResult = 0;
    std::function<void(const Command&)> onCommand;    // after recording any command

    int GetLastAsc(int) override { return lastAsc; }
    int Inquiry(int h, void* buffer, int length) override { return InquiryPage(h, buffer, length, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override;
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override;
    int Send(int, void* buffer, int length, int dataType, int qualifier) override;
    int ReadBuffer(int, void* buffer, int mode, int id, int offset, int length) override;
    int WriteBuffer(int, void* buffer, int mode, int id, int offset, int length) override;
    int SendDiagnostic(int, void* parameters, int length) override;
    int ReceiveDiagnostic(int, void* buffer, int length) override;

    int OpenLib2(const char* caller) override;
    int CloseLib() override;
    int RescanScsiBus() override;
    int ApplyDataProcessing(int on) override;
    int GetNextScanner(int* id, int* isOpen, int first) override;
    int OpenScanner(int h) override;
    int CloseScanner(int h) override;
    int GetScannerId(int h, int* id) override;
    int ReserveUnit(int h) override;
    int ReleaseUnit(int h) override;
    int TestUnitReady(int h) override;
    int SetWindow(int h, void* window, int length) override;
    int Scan(int h, void* windows, int length) override;
    int ObjectPosition(int h, int function, int position) override;
    unsigned int GetHardwareType(int h) override;
    int GetScannerNameToDisplay(int h, char* buffer, unsigned char size) override;
    int WriteTextToLog(int h, const char* text) override;

    std::vector<Command> Of(const std::string& op) const;
    size_t Count(const std::string& op) const { return Of(op).size(); }

private:
    void Record(Command command);
    size_t m_nextIndex = 0;
};

// A 255-byte page with byte 3 = validLength - 4.
Bytes MakePage(int page, int validLength);

// The 21-byte status record of READ data type 0x80: state and paper status.
Bytes StatusRecord(int state, int paper);

// Four bytes of a page, big-endian, from `byte` on.
void SetBigEndian32(Bytes& page, int byte, uint32_t value);

}  // namespace qlntest
