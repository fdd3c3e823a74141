// A scripted SCSI generic device: each SG_IO request takes the next step of
// the script (or a good status when the script is empty), and every request is
// recorded as it reached the "kernel".
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "scsi/sg_device.h"

namespace qln::lowlevel::testing {

// A default step is a request that succeeds: good status, all bytes moved, residue 0. A negative
// ioResult overrides the other fields, since the fake then returns before using them.
struct SgStep {
    int ioResult = 0;  // -errno: the ioctl itself fails
    uint8_t status = 0;
    uint16_t host = 0;
    uint16_t driver = 0;
    std::vector<uint8_t> sense;  // written up to mx_sb_len
    long deliver = -1;           // bytes moved; -1: all
    long resid = -1;             // reported residue; -1: length - delivered
};

// Fixed-format sense bytes: flags byte (EOM/ILI/key), information, ASC, ASCQ.
inline std::vector<uint8_t> Sense(uint8_t flagsAndKey, uint32_t info = 0, uint8_t asc = 0, uint8_t ascq = 0) {
    // Byte 7 counts the bytes that follow it, so 10 makes 8 + 10 = 18 in all. Sense(0x20, 1000)
    // puts 00 00 03 E8 into bytes 3 to 6.
    std::vector<uint8_t> s(18, 0);
    s[0] = 0xF0;
    s[2] = flagsAndKey;
    s[3] = static_cast<uint8_t>(info >> 24);
    s[4] = static_cast<uint8_t>(info >> 16);
    s[5] = static_cast<uint8_t>(info >> 8);
    s[6] = static_cast<uint8_t>(info);
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// Status 0x02 is CHECK CONDITION, and driver status 0x08 is how the sg driver says that sense data
// came with it. An empty sense vector gives the same failure with no sense bytes written.
inline SgStep CheckCondition(std::vector<uint8_t> sense, long deliver = -1) {
    SgStep s;
    s.status = 0x02;
    s.driver = 0x08;
    s.sense = std::move(sense);
    s.deliver = deliver;
    return s;
}

struct SgCall {
    std::vector<uint8_t> cdb;
    int direction = 0;
    uint32_t length = 0;
    unsigned mxSbLen = 0;
    unsigned timeout = 0;
    std::vector<uint8_t> dataOut;
};

struct FakeSgState {
    std::deque<SgStep> script;
    std::vector<SgCall> calls;
    // Wraps after 255. Reset to 0 before a read, it makes byte i of the data equal i modulo 256,
    // across pieces too.
    uint8_t nextByte = 0;  // data bytes count up across requests
    int checkResult = 0;
    uint32_t maxTransfer = 0;
    int lockResult = 0;
    int locks = 0;
    int unlocks = 0;
    int openError = 0;
    int opens = 0;
    int alive = 0;  // devices not yet destroyed
    std::filesystem::path openedPath;
};

class CFakeSgDevice final : public scsi::ISgDevice {
public:
    explicit CFakeSgDevice(std::shared_ptr<FakeSgState> s) : m_s(std::move(s)) { ++m_s->alive; }
    ~CFakeSgDevice() override { --m_s->alive; }

    int Io(sg_io_hdr_t& hdr) override {
        SgCall call;
        const auto* cdb = static_cast<const uint8_t*>(hdr.cmdp);
        call.cdb.assign(cdb, cdb + hdr.cmd_len);
        call.direction = hdr.dxfer_direction;
        call.length = hdr.dxfer_len;
        call.mxSbLen = hdr.mx_sb_len;
        call.timeout = hdr.timeout;
        const auto* data = static_cast<uint8_t*>(hdr.dxferp);
        if (hdr.dxfer_direction == SG_DXFER_TO_DEV && data) call.dataOut.assign(data, data + hdr.dxfer_len);
        // Recorded before the script is consulted, so a request whose ioctl fails still counts as
        // a call.
        m_s->calls.push_back(std::move(call));

        SgStep step;
        if (!m_s->script.empty()) {
            step = std::move(m_s->script.front());
            m_s->script.pop_front();
        }
        // The header, the data buffer and nextByte stay untouched here, as no reply came back.
        if (step.ioResult < 0) return step.ioResult;
        // A step cannot deliver more than was asked. With 955520 bytes asked and deliver 954520,
        // the data stop there and the derived residue is 1000.
        const uint32_t moved =
            step.deliver < 0 ? hdr.dxfer_len : std::min<uint32_t>(hdr.dxfer_len, static_cast<uint32_t>(step.deliver));
        if (hdr.dxfer_direction == SG_DXFER_FROM_DEV)
            for (uint32_t i = 0; i < moved; ++i) static_cast<uint8_t*>(hdr.dxferp)[i] = m_s->nextByte++;
        hdr.status = step.status;
        hdr.masked_status = static_cast<unsigned char>((step.status >> 1) & 0x7F);
        hdr.host_status = step.host;
        hdr.driver_status = step.driver;
        hdr.resid = step.resid >= 0 ? static_cast<int>(step.resid) : static_cast<int>(hdr.dxfer_len - moved);
        // With room for 14 bytes, an 18-byte sense is cut to 14, which still holds ASC and ASCQ at
        // 12 and 13.
        const size_t n = std::min<size_t>(step.sense.size(), hdr.mx_sb_len);
        if (n) std::memcpy(hdr.sbp, step.sense.data(), n);
        hdr.sb_len_wr = static_cast<unsigned char>(n);
        return 0;
    }
    int Check() override { return m_s->checkResult; }
    uint32_t MaxTransfer() override { return m_s->maxTransfer; }
    int TryLock() override {
        // Only granted locks count, so locks equals unlocks once each one is given back.
        if (m_s->lockResult == 0) ++m_s->locks;
        return m_s->lockResult;
    }
    void Unlock() override { ++m_s->unlocks; }

private:
    // Shared with the test, which can still read the calls and the alive count after the device is
    // destroyed.
    std::shared_ptr<FakeSgState> m_s;
};

class CFakeSgOpener final : public scsi::ISgDeviceOpener {
public:
    explicit CFakeSgOpener(std::shared_ptr<FakeSgState> s) : m_s(std::move(s)) {}
    std::unique_ptr<scsi::ISgDevice> Open(const std::filesystem::path& path, int& error) override {
        ++m_s->opens;
        m_s->openedPath = path;
        if (m_s->openError) {
            error = m_s->openError;
            return nullptr;
        }
        error = 0;
        return std::make_unique<CFakeSgDevice>(m_s);
    }

private:
    std::shared_ptr<FakeSgState> m_s;
};

}  // namespace qln::lowlevel::testing
