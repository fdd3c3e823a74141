// Shared by the network settings tests: a network scanner behind the
// stand-in library with its setting pages, and a window that records the
// hooks the model and the one-touch worker call.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedScanner.h"
#include "spanlar/NetworkSettings.h"
#include "spanlar/TrayWindowPort.h"

namespace network_settings_test {

using namespace qln::spanlar;
using qlntest::Answer;
using qlntest::Bytes;

// The high half of the keys in lastRead and senseOf: data type shifted left by 16, with the
// qualifier in the low half. Setting page 1 is therefore key 0x8B0001.
constexpr int kSetting = 0x8B;
constexpr uint32_t kLoop8 = 0xFF000000u;

// A text that does not parse marks the test as failed but does not stop it, so the caller still
// goes on with the returned value.
inline uint32_t Ip(const char* text) {
    uint32_t a = 0;
    EXPECT_TRUE(ParseDottedAddress(text, &a)) << text;
    return a;
}

// Writes the high byte first, with shifts of 24, 16, 8 and 0: kLoop8 at 28 gives FF 00 00 00 in
// bytes 28 to 31. The index is unchecked, so b must reach at least to at + 3.
inline void PutBe32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Records every hook the model and the worker call.
class RecordingWindow : public ITrayWindow {
public:
    void RunCommand(int command) override { commands.push_back(command); }
    void ShowFromNotificationArea() override {}
    void SetStartIconic(bool) override {}
    void Destroy() override {}
    bool AskScannerPassword(std::string& typed) override {
        // Counted before the refusal below, so a test can also see questions that were turned
        // down. On a refusal typed keeps the caller's text.
        ++passwordAsks;
        if (!passwordGiven)
            return false;
        typed = password;
        return true;
    }
    // Accepts the change whatever hasPassword says; the flag is kept so that a test can check what
    // the caller believed.
    bool AskPasswordChange(bool hasPassword, std::string& oldText, std::string& newText) override {
        changeAskedWithPassword = hasPassword;
        oldText = password;
        newText = newPassword;
        return true;
    }
    bool IsPasswordProtectionOn() override { return true; }
    void SetBusyCursor(bool busy) override { cursor.push_back(busy); }
    bool IsOneTouchHeldByThisPc() override {
        // The throw comes before held is looked at, so with both flags set the caller meets the
        // exception.
        if (throwInWorker)
            throw std::runtime_error("state unreadable");
        return held;
    }

    bool passwordGiven = true;
    std::string password;
    std::string newPassword;
    bool changeAskedWithPassword = false;
    int passwordAsks = 0;
    bool held = false;
    bool throwInWorker = false;
    std::vector<int> commands;
    std::vector<bool> cursor;
};

// A network scanner behind the stand-in library: the setting pages, a seed,
// and refusals by sense word.
class NetworkScanner : public qlntest::ScriptedScanner {
public:
    NetworkScanner() {
        Bytes standard(255, 0);
        standard[4] = 31;
        // The 28 characters fill three fields in a row, 8 for "QLN", 16 for the product and 4 for
        // "1.00". No zero byte is copied with them.
        std::memcpy(standard.data() + 8, "QLN     Network scanner 1.00", 28);
        pages[0xFF] = standard;
        hardwareType = 4;
        lastRead[0xF2 << 16] = Answer{0, {0x12, 0x34}};
        SetPages(Ip("127.0.0.2"), kLoop8, 0, 0, 58170, 58169, false, true, "scanner-1");
    }
    // Replaces the answers of setting pages 1 to 6 and 8 together, so a test can call it again to
    // change the whole configuration. Page 7 is not set here.
    void SetPages(uint32_t address, uint32_t mask, uint32_t gateway, uint32_t dns, uint16_t scan, uint16_t detect,
                  bool automatic, bool ethernet, const std::string& host) {
        Bytes a(32, 0);
        // Address and mask each take the last four bytes of a 16-byte slot, at 12 and 28; the
        // bytes before them stay zero.
        PutBe32(a, 12, address);
        PutBe32(a, 28, mask);
        lastRead[kSetting << 16 | 1] = Answer{0, a};
        Bytes h(64, 0);
        // At most 63 characters are copied into the 64 bytes, so the last byte stays zero and the
        // name keeps its terminator.
        std::memcpy(h.data(), host.data(), std::min<std::size_t>(host.size(), 63));
        lastRead[kSetting << 16 | 2] = Answer{0, h};
        // Both port numbers go high byte first: 58170 is 0xE33A and becomes E3 3A.
        lastRead[kSetting << 16 | 3] = Answer{0, {static_cast<uint8_t>(scan >> 8), static_cast<uint8_t>(scan),
                                                  static_cast<uint8_t>(detect >> 8), static_cast<uint8_t>(detect)}};
        lastRead[kSetting << 16 | 4] = Answer{0, {static_cast<uint8_t>(automatic)}};
        lastRead[kSetting << 16 | 5] = Answer{0, {static_cast<uint8_t>(ethernet)}};
        Bytes g(16, 0);
        PutBe32(g, 12, gateway);
        lastRead[kSetting << 16 | 6] = Answer{0, g};
        Bytes d(32, 0);
        PutBe32(d, 12, dns);
        lastRead[kSetting << 16 | 8] = Answer{0, d};
    }
    // The network state (READ 0x80/4): its length, then the dotted texts.
    void SetNetworkState(const char* address, const char* gateway, const char* mask) {
        Bytes st(216, 0);
        // The first two bytes are the length, high byte first, and match the 216 bytes of the
        // buffer.
        st[0] = 0;
        st[1] = 216;
        std::memcpy(st.data() + 132, address, std::strlen(address));
        // The gateway has 16 bytes before the mask begins at 168, just enough for the longest
        // dotted text of 15 characters and its zero.
        std::memcpy(st.data() + 152, gateway, std::strlen(gateway));
        std::memcpy(st.data() + 168, mask, std::strlen(mask));
        lastRead[0x80 << 16 | 4] = Answer{0, st};
    }
    int Send(int h, void* buffer, int length, int dataType, int qualifier) override {
        // The base call runs first, even for a send that is then refused, and lastAsc is set after
        // it so that the base cannot overwrite the sense. With senseOf[0x8B0001] = 0x2400, sending
        // setting page 1 returns 2 and leaves 0x2400; a key without an entry gives the base's own
        // result.
        const int r = ScriptedScanner::Send(h, buffer, length, dataType, qualifier);
        const int key = dataType << 16 | qualifier;
        if (const auto it = senseOf.find(key); it != senseOf.end()) {
            lastAsc = it->second;
            return 2;
        }
        return r;
    }
    std::vector<qlntest::Command> Sends(int type, int qualifier) const {
        std::vector<qlntest::Command> out;
        for (const auto& c : Of("send"))
            if (c.a == type && c.b == qualifier)
                out.push_back(c);
        return out;
    }
    // Every send and reservation after the set-up, as "send 139/1", "reserve", "release".
    std::vector<std::string> Trace() const {
        // Other operations are dropped, so a test can compare the order of sends against reserve
        // and release without listing the reads between them.
        std::vector<std::string> t;
        for (const auto& c : commands)
            if (c.op == "send")
                t.push_back("send " + std::to_string(c.a) + "/" + std::to_string(c.b));
            else if (c.op == "reserve" || c.op == "release")
                t.push_back(c.op);
        return t;
    }
    int WriteBuffer(int h, void* buffer, int mode, int id, int offset, int length) override {
        // The base's result is not used: writeSense alone decides between success and a refusal
        // with 2.
        ScriptedScanner::WriteBuffer(h, buffer, mode, id, offset, length);
        if (writeSense == 0)
            return 0;
        lastAsc = writeSense;
        return 2;
    }
    std::map<int, int> senseOf;
    int writeSense = 0;
};

}  // namespace network_settings_test
