// A scripted scanner for the firmware trace reader: inquiry pages 0xC0 and
// 0xC1, and trace replies for READ BUFFER and READ, with a record of calls.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "diaglogs/buffer_logs.h"
#include "diaglogs/firmware_trace.h"

namespace qln::lowlevel::diag::testing {

class CFakeTraceScanner : public IFirmwareTraceAccess {
public:
    CFakeTraceScanner() : pageC0(256, 0), pageC1(256, 0) {}

    int InquiryPage(int, uint8_t* buffer, int length, int page) override {
        calls.push_back("inquiry " + std::to_string(page));
        if (inquiryResult) return inquiryResult;
        const auto& p = page == 0xC0 ? pageC0 : pageC1;
        std::memcpy(buffer, p.data(), static_cast<size_t>(std::min<int>(length, 255)));
        return 0;
    }
    int ReadBuffer(int, uint8_t* buffer, int mode, int id, uint32_t offset, int length) override {
        calls.push_back("readbuffer " + std::to_string(mode) + " " + std::to_string(id) + " " +
                        std::to_string(offset) + " " + std::to_string(length));
        Fill(buffer, length, 8, readBufferReply);
        return readResult;
    }
    int Read(int, uint8_t* buffer, int length, int dataType, int qualifier, int* received) override {
        calls.push_back("read " + std::to_string(dataType) + " " + std::to_string(qualifier) + " " +
                        std::to_string(length));
        Fill(buffer, length, 4, qualifier == 0x20 ? secondReply : readReply);
        *received = length;
        return readResult;
    }

    // A reply: the length L and, for READ BUFFER, the next offset; then the text.
    struct Reply {
        uint32_t length = 0;
        uint32_t nextOffset = 0;
        std::string text;
    };
    std::vector<uint8_t> pageC0, pageC1;
    Reply readBufferReply, readReply, secondReply;
    int readResult = 0;
    int inquiryResult = 0;
    std::vector<std::string> calls;

private:
    static void Fill(uint8_t* buffer, int length, size_t textAt, const Reply& r) {
        std::vector<uint8_t> reply(textAt, 0);
        WriteBE32(reply.data(), 0, r.length);
        if (textAt == 8) WriteBE32(reply.data(), 4, r.nextOffset);
        reply.insert(reply.end(), r.text.begin(), r.text.end());
        std::memcpy(buffer, reply.data(), std::min(reply.size(), static_cast<size_t>(length)));
    }
};

}  // namespace qln::lowlevel::diag::testing
