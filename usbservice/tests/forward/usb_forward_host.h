// The host side of a forwarded USB device: what the libusb stand-in does for
// one libusb context. It connects to the fake-scanner process's socket, keeps
// the device's descriptor values from its greeting, and turns libusb's calls
// into messages: control transfers and submissions wait for their answer;
// bulk transfers complete asynchronously, their callbacks run only inside
// HandleEvents (as libusb runs them inside its event handling). A transfer
// with a time-out that has not completed by then is cancelled and ends with
// LIBUSB_TRANSFER_TIMED_OUT; a cancelled one with LIBUSB_TRANSFER_CANCELLED;
// when the connection breaks (or the peer breaks the rules) every running
// transfer ends with LIBUSB_TRANSFER_NO_DEVICE.
//
// Time comes from the clock handed in, so tests drive the time-outs.
#pragma once
#include <libusb.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "usb_forward_protocol.h"

namespace usbforward {

struct DeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdUsb = 0;
    uint16_t bulkInPacketSize = 0;
};

// The bulk endpoints the stand-in's device has.
inline constexpr uint8_t kBulkIn = 0x81;
inline constexpr uint8_t kBulkOut = 0x02;

class ForwardHost {
public:
    using NowMs = std::function<uint64_t()>;
    // Connects to the socket at `socketPath` when the device is first looked for.
    ForwardHost(std::string socketPath, NowMs now);
    // Uses a socket that is already connected (tests, fuzzing).
    ForwardHost(int connectedFd, NowMs now);
    ~ForwardHost();
    ForwardHost(const ForwardHost&) = delete;
    ForwardHost& operator=(const ForwardHost&) = delete;

    // The device, when the fake-scanner process is there and has one.
    std::optional<DeviceInfo> Device();
    // libusb_open: 0 or a LIBUSB_ERROR; `generation` names the connection,
    // so that closing a handle of a broken connection leaves a new one alone.
    int Open(uint64_t& generation);
    void Close(uint64_t generation);
    // libusb_control_transfer for the vendor requests on endpoint 0: the bytes
    // moved or a LIBUSB_ERROR (LIBUSB_ERROR_TIMEOUT when no answer came in time).
    int ControlIn(uint64_t generation, uint8_t request, uint8_t* data, uint16_t length, unsigned timeoutMs);
    int ControlOut(uint64_t generation, uint8_t request, unsigned timeoutMs);
    int Reset(uint64_t generation);
    int Submit(uint64_t generation, libusb_transfer* t);
    int Cancel(libusb_transfer* t);
    // Waits up to `timeoutUs` for completions and runs the callbacks of the
    // transfers that ended.
    void HandleEvents(uint64_t timeoutUs);
    // Whether the transfer was submitted and its callback has not run yet
    // (libusb leaves freeing such a transfer undefined; the stand-in refuses).
    bool Running(libusb_transfer* t);
    bool Connected();

private:
    struct Slot {
        libusb_transfer* transfer = nullptr;
        bool submitted = false;  // the device took it (kSubmitted came)
        bool cancelling = false;
        bool timedOut = false;
        uint64_t deadline = 0;  // 0: none
    };
    using Lock = std::unique_lock<std::mutex>;

    bool ConnectLocked(Lock& lock);
    bool SendLocked(const std::vector<uint8_t>& bytes);
    // Reads what has arrived and handles it; false when the connection broke.
    void ReadLocked();
    void Dispatch(Message& m);
    void DropLocked();
    void ExpireLocked();
    // Waits for the answer of `type` to call `id` until `deadlineMs`.
    std::optional<Message> AwaitLocked(Lock& lock, uint32_t type, uint32_t id, uint64_t deadlineMs);
    bool EndingLocked(libusb_transfer* t) const;
    bool UsableLocked(uint64_t generation) const { return m_fd >= 0 && generation == m_generation; }
    static uint64_t Key(uint32_t type, uint32_t id) { return uint64_t{type} << 32 | id; }

    const std::string m_path;
    const NowMs m_now;
    std::mutex m_mu;
    int m_fd = -1;
    uint64_t m_generation = 0;
    std::optional<DeviceInfo> m_device;
    bool m_greeted = false;
    MessageReader m_reader;
    uint32_t m_callSeq = 0;
    std::set<uint64_t> m_awaited;
    std::unordered_map<uint64_t, Message> m_replies;
    std::vector<Slot> m_slots = std::vector<Slot>(kTransferIds);
    std::unordered_map<libusb_transfer*, uint32_t> m_ids;
    uint32_t m_nextId = 0;
    std::deque<libusb_transfer*> m_ended;
};

}  // namespace usbforward
