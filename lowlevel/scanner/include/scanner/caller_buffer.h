// The caller's buffer of one image read, lent to the command thread so that
// the transport can put the image bytes straight where the caller wants them
// (one copy less per byte).
//
// The thread writes into it only through Write(), under the lease's lock, one
// piece at a time (a receive that does not wait, or one copy out of a ring).
// The posting thread ends the lease before the entry returns, also when it
// stops waiting for a command that overran its bound: ending waits at most
// for the piece being written, and from then on Write() refuses, so the
// transport puts the rest into the library's own buffer and nothing reaches
// the caller's memory after the entry has returned. Bytes that are written
// but not handed out (a read that the second status reply proves wrong, a
// connection that broke, a command that timed out) are cleared when the lease
// ends, so no junk stays behind in the caller's buffer.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qln::lowlevel {

class CallerBufferLease {
public:
    CallerBufferLease(uint8_t* caller, size_t length) : m_caller(caller), m_length(caller ? length : 0) {}
    CallerBufferLease(const CallerBufferLease&) = delete;
    CallerBufferLease& operator=(const CallerBufferLease&) = delete;

    size_t Length() const { return m_length; }

    // While the lease holds: calls fill(dest) with dest = the caller's buffer
    // at `offset` (room for `room` bytes there); fill returns the bytes it
    // wrote (negative: none), and Write returns true. Once the lease has
    // ended, or for a range outside the buffer: false, fill is not called.
    template <class Fill>
    bool Write(size_t offset, size_t room, Fill&& fill, long& wrote) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_caller || offset > m_length || room > m_length - offset)
            return false;
        m_used = true;
        wrote = static_cast<long>(fill(m_caller + offset));
        if (wrote > 0)
            m_written = std::max(m_written, offset + std::min(static_cast<size_t>(wrote), room));
        return true;
    }

    // Ends the lease; `delivered` bytes at the start are the read's result
    // and stay, the rest of what was written is cleared. True when the
    // transport wrote through the lease (the bytes are in place); false when
    // it did not use it (the bytes are in the library's buffer).
    bool End(size_t delivered) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_caller && m_written > delivered)
            std::memset(m_caller + delivered, 0, m_written - delivered);
        m_caller = nullptr;
        return m_used;
    }

private:
    std::mutex m_lock;
    uint8_t* m_caller;
    const size_t m_length;
    size_t m_written = 0;
    bool m_used = false;
};

}  // namespace qln::lowlevel
