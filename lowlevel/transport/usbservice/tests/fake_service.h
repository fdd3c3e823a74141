// A stand-in for the USB scanner service: this process makes the group
// folder, the block and both events as the service does (and holds the
// service's shared lock on its block file while it "lives"), and Start() forks
// a child that serves requests through them, one handler call per request.
#pragma once
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/named_objects.h"
#include "platform/winerror.h"
#include "transport/scsi_commands.h"
#include "usbservice/request_block.h"

namespace qln::lowlevel::testing {

namespace ub = usbservice;

// A handler result that answers nothing and withdraws the service (layout -1).
inline constexpr int32_t kWithdraw = 0x7FFF0000;

class FakeService {
public:
    using Handler = std::function<int32_t(const ub::CRequestBlockView& view, int request)>;

    explicit FakeService(bool withEvents = true) {
        plat::PrepareGroupObjectFolder(::getegid());
        m_block = plat::SharedMemory::CreateForGroup(ub::kBlockName, ub::kBlockSize, ::getegid());
        if (m_block)
            m_view = ub::CRequestBlockView(m_block->data(), m_block->size());
        m_alive = ::open(plat::GroupObjectPath(ub::kBlockName).c_str(), O_RDONLY | O_CLOEXEC);
        if (m_alive >= 0)
            ::flock(m_alive, LOCK_SH);
        if (withEvents)
            MakeEvents();
        if (m_view.valid()) {
            m_view.SetLayoutWord(ub::kLayoutValid);
            m_view.SetConnectionText('2');
        }
    }
    ~FakeService() {
        if (m_child > 0)
            Join();
        Die();
    }

    // The service's process ends without a word (killed): its lock goes,
    // block and events stay as they were.
    void Die() {
        if (m_alive >= 0)
            ::close(m_alive);
        m_alive = -1;
    }
    // Removes the names of block and events, as a new service instance does
    // before it makes its own; this one keeps its mappings.
    static void RemoveObjects() {
        plat::SharedMemory::RemoveFromGroup(ub::kBlockName);
        plat::SharedMemory::RemoveFromGroup(ub::kRequestEventName);
        plat::SharedMemory::RemoveFromGroup(ub::kReplyEventName);
    }

    void MakeEvents() {
        m_request = plat::NamedEvent::CreateForGroup(ub::kRequestEventName, true, false, ::getegid());
        m_reply = plat::NamedEvent::CreateForGroup(ub::kReplyEventName, true, false, ::getegid());
    }

    bool ok() const { return m_view.valid() && m_request && m_reply; }
    const ub::CRequestBlockView& view() const { return m_view; }
    plat::NamedEvent* requestEvent() { return m_request.get(); }
    plat::NamedEvent* replyEvent() { return m_reply.get(); }

    // Serves `requests` requests in a child process.
    void Start(int requests, Handler handler) {
        m_child = ::fork();
        if (m_child != 0)
            return;
        int rc = 0;
        for (int n = 0; n < requests && rc == 0; ++n) {
            if (m_request->Wait(10000) != plat::kWaitObject0) {
                rc = 10 + n;
                break;
            }
            m_request->Reset();
            m_view.ClearContinuationList();
            const int32_t index = handler(m_view, n);
            if (index == kWithdraw) {
                m_view.SetLayoutWord(ub::kLayoutInvalid);
                continue;
            }
            m_view.SetReplyIndex(index);
            m_reply->Set();
        }
        ::_exit(rc);
    }
    // The child's exit code (0: it served every request).
    int Join() {
        int status = 0;
        const pid_t pid = m_child;
        m_child = -1;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::unique_ptr<plat::SharedMemory> m_block;
    ub::CRequestBlockView m_view;
    std::unique_ptr<plat::NamedEvent> m_request;
    std::unique_ptr<plat::NamedEvent> m_reply;
    pid_t m_child = -1;
    int m_alive = -1;
};

// Writes a reply into slot `slot`: "SCSISENSE", status, sense code, data length.
inline void WriteReply(const ub::CRequestBlockView& view, int32_t slot, uint8_t status, int senseCode = 0,
                       uint32_t dataLength = 0) {
    auto s = view.Slot(slot);
    std::memset(s.data(), 0, ub::kReplyHeaderSize);
    ub::WriteLe32(s, ub::kReplyDataLengthOffset, dataLength);
    std::memcpy(s.data() + ub::kReplyMarkOffset, ub::kReplyMark, ub::kReplyMarkLength);
    s[ub::kReplyStatusOffset] = status;
    s[ub::kReplySenseOffset] = 0xF0;
    s[ub::kReplySenseOffset + 7] = 0x0F;
    s[ub::kReplySenseOffset + SENSE_ASC] = static_cast<uint8_t>(senseCode >> 8);
    s[ub::kReplySenseOffset + SENSE_ASCQ] = static_cast<uint8_t>(senseCode);
}

// Byte i of a test pattern.
inline uint8_t Pattern(size_t i) { return static_cast<uint8_t>((i * 31 + 7) ^ (i >> 9)); }

// Lays `total` pattern bytes out as the service does: the first slot behind
// its header, the rest in the given continuation slots, listed in order.
inline void WriteData(const ub::CRequestBlockView& view, int32_t first, uint32_t total,
                      const std::vector<int32_t>& pieces) {
    auto s = view.Slot(first);
    size_t at = 0;
    for (; at < total && at < ub::kFirstSlotData; ++at)
        s[ub::kReplyDataOffset + at] = Pattern(at);
    int entry = 0;
    for (int32_t p : pieces) {
        auto piece = view.Slot(p);
        for (size_t i = 0; i < piece.size() && at < total; ++i, ++at)
            piece[i] = Pattern(at);
        view.SetContinuationEntry(entry++, p);
    }
}

}  // namespace qln::lowlevel::testing
