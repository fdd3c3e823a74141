/*
 * Plays a USB scanner in memory: framed requests go in through bulk-OUT transfers and the answers
 * come out through bulk-IN ones. BeginDataXfer hands an OUT buffer to TakeRequest, which checks
 * the frame, asks the emulator or the canned image and queues the response in the core's stream.
 * NextToFill pairs the front of that stream with the oldest waiting IN record, and Pump or the
 * controller thread copies it there. A record stays taken until FinishDataXfer or Abort clears it.
 * The core's methods take no lock; the device calls them under its own mutex.
 */
#include "fake_usb_scanner.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "emulator/test_chart.h"
#include "framing.h"
#include "platform/clock.h"

namespace usbservice::testing {
namespace {

// Byte 2 of a READ is the data type, and 0 asks for image data. The length in bytes 6 to 8 is left
// out of the test, so an image READ of any size matches; other READs start no push.
bool IsImageRead(const uint8_t* c) {
    return c[0] == 0x28 && c[1] == 0 && c[2] == 0 && c[3] == 0 && c[4] == 0 && c[5] == 0;
}

class FakeUsbDevice : public IUsbDevice {
public:
    explicit FakeUsbDevice(std::shared_ptr<FakeScannerCore> core)
        : m_core(std::move(core)), m_threaded(m_core->controllerThread) {
        if (m_threaded)
            m_controller = std::thread([this] { Controller(); });
    }
    // m_stop is set under the mutex, so the controller cannot miss it between testing its
    // condition and going to sleep. The join comes before the records are counted off: after it no
    // copy into a caller's buffer can still run, and the loop needs no lock.
    ~FakeUsbDevice() override {
        if (m_threaded) {
            {
                std::lock_guard<std::mutex> g(m_mu);
                m_stop = true;
            }
            m_work.notify_all();
            m_controller.join();
        }
        for (auto& r : m_recs)
            if (r.pending)
                --m_core->livePending;
    }

    UsbDescriptor Descriptor() const override { return m_core->descriptor; }

    int ControlIn(uint8_t request, std::span<uint8_t> data, uint32_t) override {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_core->vanished)
            return -1;
        if (request == 0x10 && data.size() == 4) {
            PutLe32(data.data(), m_core->powered ? 1u : 0u);
            return 4;
        }
        if (request == 0x11 && data.size() == 20) {
            std::memcpy(data.data(), "FX3 2026-12-01 10:00", 20);
            return 20;
        }
        return -1;
    }
    bool ControlOut(uint8_t request, uint32_t) override {
        {
            std::lock_guard<std::mutex> g(m_mu);
            if (m_core->vanished || request != 0x10)
                return false;
            ++m_core->wakeRequests;
            m_core->asleep = false;
        }
        m_work.notify_all();
        return true;
    }
    void ResetPort() override {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_core->portResets;
    }

    // An OUT transfer is done before the call returns, its request already taken. Begun while the
    // device sleeps, it stays pending and not done, and a later wake does not take it up, so it
    // has to be finished or aborted to free the record.
    bool BeginDataXfer(int record, bool out, uint8_t* buffer, std::size_t length) override {
        {
            std::lock_guard<std::mutex> g(m_mu);
            if (record < 0 || record >= kTransferRecords || m_core->vanished || m_recs[record].pending)
                return false;
            Rec& r = m_recs[record];
            r = Rec{};
            r.pending = true;
            r.out = out;
            r.buffer = buffer;
            r.length = length;
            r.seq = ++m_seq;
            ++m_core->livePending;
            if (out && !m_core->asleep) {
                m_core->TakeRequest(buffer, length);
                r.done = true;
                r.moved = length;
            }
            if (!m_threaded)
                Pump();
        }
        if (m_threaded)
            m_work.notify_all();
        return true;
    }
    bool WaitForXfer(int record, uint32_t timeoutMs) override {
        if (record < 0 || record >= kTransferRecords)
            return false;
        std::unique_lock<std::mutex> g(m_mu);
        const Rec& r = m_recs[record];
        if (m_threaded) {
            m_done.wait_for(g, std::chrono::milliseconds(timeoutMs),
                            [&] { return !r.pending || r.done || m_core->vanished; });
            return r.pending && r.done;
        }
        Pump();
        if (r.pending && r.done)
            return true;
        g.unlock();
        plat::SleepMs(timeoutMs);
        return false;
    }
    bool FinishDataXfer(int record, std::size_t& moved) override {
        moved = 0;
        if (record < 0 || record >= kTransferRecords)
            return false;
        std::unique_lock<std::mutex> g(m_mu);
        Rec& r = m_recs[record];
        // A transfer the controller is writing ends first: the slot must be quiet.
        m_done.wait(g, [&] { return !r.writing; });
        if (!r.pending)
            return false;
        // A done transfer reports its byte count even when the device has vanished, but with false
        // as the result. One still waiting gives false and 0, and clearing its record is what
        // cancels it.
        const bool ok = r.done && !m_core->vanished;
        moved = r.done ? r.moved : 0;
        r = Rec{};  // a running transfer is cancelled: it never writes again
        --m_core->livePending;
        ++finished;
        return ok;
    }
    bool Pending(int record) const override {
        std::lock_guard<std::mutex> g(m_mu);
        return record >= 0 && record < kTransferRecords && m_recs[record].pending;
    }
    // Records that are done keep their data for FinishDataXfer; only waiting ones of the given
    // direction are dropped. Once a copy has ended its record is done, so waiting for it first
    // means a transfer is not lost halfway.
    void Abort(bool out) override {
        std::unique_lock<std::mutex> g(m_mu);
        for (auto& r : m_recs) {
            m_done.wait(g, [&] { return !r.writing; });
            if (r.pending && r.out == out && !r.done) {
                r = Rec{};
                --m_core->livePending;
            }
        }
    }

    int finished = 0;

private:
    struct Rec {
        bool pending = false, out = false, done = false;
        bool writing = false;  // the controller thread is filling it
        uint8_t* buffer = nullptr;
        std::size_t length = 0, moved = 0;
        uint64_t seq = 0;
    };

    // The oldest IN transfer waiting for data, and the device's next transfer
    // for it; null when either is missing. Called with m_mu held.
    Rec* NextToFill() {
        if (m_core->vanished || m_core->asleep)
            return nullptr;
        Rec* oldest = nullptr;
        for (auto& r : m_recs)
            if (r.pending && !r.out && !r.done && !r.writing && (!oldest || r.seq < oldest->seq))
                oldest = &r;
        // The order of the tests matters: PushImage advances the scan and queues a response, so it
        // runs only when a transfer waits and nothing else is queued. Images are thus made on
        // demand, one at a time.
        if (!oldest || (m_core->stream.empty() && !m_core->PushImage()))
            return nullptr;
        return oldest;
    }

    // Writes one device transfer into a slot: its own bytes, the data it sends
    // from where they lie, zeros for the rest. Returns the bytes moved.
    static std::size_t Fill(uint8_t* buffer, std::size_t length, const FakeScannerCore::Chunk& t) {
        // A device transfer longer than the buffer is cut, and its tail is gone because the
        // callers take it off the stream whole. With a 100-byte buffer, 64 own bytes and pieces of
        // 30 and 20, the copies are 64, 30 and 6, and no zeros follow.
        const std::size_t n = std::min(t.size(), length);
        const std::size_t own = std::min(t.bytes.size(), n);
        if (own)
            std::memcpy(buffer, t.bytes.data(), own);
        std::size_t at = own;
        for (const auto& piece : t.ext) {
            const std::size_t m = std::min(piece.size(), n - at);
            std::memcpy(buffer + at, piece.data(), m);
            at += m;
        }
        std::memset(buffer + at, 0, n - at);
        return n;
    }

    // After a transfer went out: a scanner told to power down falls asleep.
    // Called with m_mu held; true when it did.
    bool SleepIfDone() {
        if (m_core->stream.empty() && m_core->sleepWhenSent) {
            m_core->sleepWhenSent = false;
            m_core->asleep = true;
            return true;
        }
        return false;
    }

    // Completes waiting IN transfers, oldest first, from the device's stream
    // (single-threaded mode, m_mu held).
    void Pump() {
        while (Rec* oldest = NextToFill()) {
            oldest->moved = Fill(oldest->buffer, oldest->length, m_core->stream.front());
            oldest->done = true;
            m_core->stream.pop_front();
            if (SleepIfDone())
                return;
        }
    }

    // The controller thread: fills the oldest waiting transfer outside the
    // lock, so the service and its client run meanwhile.
    void Controller() {
        // Named, so that benchmarks can tell the device's time from the host's.
        ::pthread_setname_np(::pthread_self(), "usb-device");
        std::unique_lock<std::mutex> g(m_mu);
        for (;;) {
            Rec* r = nullptr;
            m_work.wait(g, [&] { return m_stop || (r = NextToFill()) != nullptr; });
            if (m_stop)
                return;
            // The transfer is moved out of the queue before the lock is dropped, because an abort
            // request may clear the stream during the copy. The writing mark does the same for the
            // record: NextToFill passes it over, and FinishDataXfer and Abort wait until it is
            // gone.
            FakeScannerCore::Chunk t = std::move(m_core->stream.front());
            m_core->stream.pop_front();
            r->writing = true;
            uint8_t* buffer = r->buffer;
            const std::size_t length = r->length;
            g.unlock();
            const std::size_t n = Fill(buffer, length, t);
            g.lock();
            r->writing = false;
            if (r->pending) {
                r->moved = n;
                r->done = true;
            }
            SleepIfDone();
            m_done.notify_all();
        }
    }

    std::shared_ptr<FakeScannerCore> m_core;
    const bool m_threaded;
    mutable std::mutex m_mu;
    std::condition_variable m_work;  // controller: transfers or data to move
    std::condition_variable m_done;  // waiters: a transfer completed
    bool m_stop = false;
    std::array<Rec, kTransferRecords> m_recs{};
    uint64_t m_seq = 0;
    std::thread m_controller;
};

}  // namespace

std::unique_ptr<IUsbDevice> FakeUsbBackend::OpenFirst() {
    if (m_core->vanished || deviceCount < 1 || !openFailure.empty())
        return nullptr;
    ++opened;
    return std::make_unique<FakeUsbDevice>(m_core);
}

// The reply's byte 9 is the status and the sense data start at byte 10, after the nine-byte
// marker. The whole response, with zeros up to ResponseSize, is laid out first and then cut, so
// only its first transfer holds the header.
void FakeScannerCore::Emit(uint32_t number, uint32_t counter, const qlnemu::StatusReply& reply,
                           const std::vector<uint8_t>& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> all(ResponseSize(n), 0);
    MakeResponseHeader(all.data(), number, counter, reply[9], reply.data() + 10, data.data(), n);
    if (n)
        std::memcpy(all.data() + 64, data.data(), n);
    for (std::size_t at = 0; at < all.size(); at += kTransferSize) {
        const std::size_t len = std::min(kTransferSize, all.size() - at);
        FakeScannerCore::Chunk c;
        c.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + len));
        stream.push_back(std::move(c));
    }
    if (truncateNextResponse) {
        truncateNextResponse = false;
        // The index steps back over the transfers just added: three of them in a stream now five
        // long gives 2, the first of this response. With 63 bytes it is one short of the header.
        stream[stream.size() - (all.size() + kTransferSize - 1) / kTransferSize].bytes.resize(63);
    }
}

// Pieces already queued in the stream point into the canned bytes, so this has to run before any
// canned image response is made. For lines A, B, A it stores A and B once each and the list 0, 1,
// 0.
bool FakeScannerCore::KeepCannedLines(std::size_t lineBytes) {
    if (lineBytes == 0 || cannedImage.size() % lineBytes != 0)
        return false;
    std::unordered_map<std::string_view, uint32_t> seen;
    std::vector<std::size_t> firstAt;  // per distinct line: where it first lies in the image
    std::vector<uint32_t> lineOf;
    lineOf.reserve(cannedImage.size() / lineBytes);
    for (std::size_t at = 0; at < cannedImage.size(); at += lineBytes) {
        const std::string_view line(reinterpret_cast<const char*>(cannedImage.data() + at), lineBytes);
        const auto [it, added] = seen.emplace(line, static_cast<uint32_t>(firstAt.size()));
        if (added)
            firstAt.push_back(at);
        lineOf.push_back(it->second);
    }
    std::vector<uint8_t> lines(firstAt.size() * lineBytes);
    for (std::size_t i = 0; i < firstAt.size(); ++i)
        std::memcpy(lines.data() + i * lineBytes, cannedImage.data() + firstAt[i], lineBytes);
    cannedLines = std::move(lines);
    cannedLineOf = std::move(lineOf);
    cannedLineBytes = lineBytes;
    cannedImage = std::vector<uint8_t>();
    return true;
}

void FakeScannerCore::CannedPieces(std::size_t at, std::size_t n, std::vector<std::span<const uint8_t>>& out) const {
    if (!cannedLineBytes) {
        out.emplace_back(cannedImage.data() + at, n);
        return;
    }
    while (n) {
        const std::size_t in = at % cannedLineBytes;
        const std::size_t m = std::min(n, cannedLineBytes - in);
        out.emplace_back(cannedLines.data() + cannedLineOf[at / cannedLineBytes] * cannedLineBytes + in, m);
        at += m;
        n -= m;
    }
}

uint32_t FakeScannerCore::TakeCanned(uint32_t length) {
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(length, CannedSize() - cannedAt));
    cannedAt += n;
    return n;
}

void FakeScannerCore::EmitImage(uint32_t number, uint32_t counter, std::size_t start, uint32_t n, uint8_t status) {
    const uint32_t total = ResponseSize(n);
    uint8_t sense[18] = {0xF0};
    if (status) {
        sense[2] = 0x40;  // end of medium
        sense[12] = 0x3B;
        sense[13] = 0x09;
    }
    for (uint32_t at = 0; at < total; at += kTransferSize) {
        Chunk t;
        const uint32_t size = std::min<uint32_t>(kTransferSize, total - at);
        uint32_t from = 0;  // image bytes before this transfer
        if (at == 0) {
            t.bytes.resize(64);
            MakeResponseHeader(t.bytes.data(), number, counter, status, sense, nullptr, 0);
            // The header was made for a reply without data, so the length is put in afterwards and
            // the checksum over bytes 8 to 63 is taken again last; the other way round it would
            // not match.
            PutLe32(t.bytes.data() + kReplyDataLengthOffset, n);
            PutLe32(t.bytes.data() + kHeaderCrcOffset, Crc32(t.bytes.data() + 8, 56));
        } else {
            from = at - 64;
        }
        const uint32_t room = size - static_cast<uint32_t>(t.bytes.size());
        // If transfers were 1000 bytes and a 1500-byte image were padded to 1600, the second would
        // start at image byte 936 and take 564, leaving 36 of padding. The inner min keeps the
        // subtraction from wrapping in a transfer that lies wholly in the padding.
        const uint32_t count = std::min<uint32_t>(n - std::min(n, from), room);
        if (count)
            CannedPieces(start + from, count, t.ext);
        t.extLength = count;
        t.pad = room - count;
        stream.push_back(std::move(t));
    }
}

bool FakeScannerCore::PushImage() {
    if (!pushing || paused || notPushScan)
        return false;
    if (CannedSize()) {
        const std::size_t at = cannedAt;
        const uint32_t n = TakeCanned(pushLength);
        // The READ's own answer had counter 0, so pushed ones start at 1. The end of the image is
        // a response too: it has no data and status 2, and the method returns true because it was
        // queued.
        EmitImage(pushNumber, ++pushCounter, at, n, n ? 0 : 2);
        imageBytesPushed += n;
        if (!n)
            pushing = false;
        return true;
    }
    qlnemu::Plan plan = scanner.Begin(qlnemu::Requester{1, {}}, pushArea);
    uint32_t counter = ++pushCounter;
    if (lagNextImageCounter) {
        lagNextImageCounter = false;
        // Only the number sent is held back, not pushCounter: a lag after 2 gives 1, 2, 2, 4.
        counter -= 1;
    }
    imageBytesPushed += plan.dataIn.size();
    Emit(pushNumber, counter, plan.first, plan.dataIn);
    if (plan.first[9] != 0 || plan.dataIn.empty())
        pushing = false;  // end of the image (or an error): nothing more to push
    return true;
}

// Works through the block in stages: the start id, then requests numbered 0, which act at once and
// get no answer, then the checksums. Only a frame that passes them enters requestNumbers,
// pauseFlags and opcodes, which therefore stay in step, one entry per command.
void FakeScannerCore::TakeRequest(const uint8_t* r, std::size_t length) {
    if (length != kRequestTransferSize)
        return;
    if (Le32(r) != kRequestStartId) {
        ++fillerBlocks;
        return;
    }
    const uint32_t number = Le32(r + kRequestNumberOffset);
    const uint8_t* c = r + kRequestCommandOffset;
    if (number == 0) {
        internalCodes.push_back(c[0]);
        if (c[0] == kAbortImageTransfer) {
            pushing = false;
            stream.clear();
        } else if (c[0] == kResumeImageTransfer) {
            paused = false;
        }
        return;
    }
    const uint32_t dataLength = Le32(r + kRequestOutLengthOffset);
    // The length is tested first because the data checksum reads that many bytes after the 64-byte
    // header.
    if (dataLength > kRequestDataArea || Crc32(r + 8, 56) != Le32(r + kHeaderCrcOffset) ||
        Crc32(r + 64, dataLength) != Le32(r + kDataCrcOffset)) {
        ++badFrames;
        return;
    }
    std::copy_n(r, 64, lastHeader.begin());
    requestNumbers.push_back(number);
    pauseFlags.push_back(Le32(r + kPauseFlagOffset));
    opcodes.push_back(c[0]);
    // Recording comes first, so the request that triggers the loss is listed as well: with a limit
    // of 2 the third one makes the device vanish.
    if (vanishAfterRequests >= 0 && static_cast<int>(requestNumbers.size()) > vanishAfterRequests) {
        vanished = true;
        stream.clear();
        return;
    }
    // Set before the drop test, so a command left unanswered still pauses the push until a resume
    // code arrives.
    if (Le32(r + kPauseFlagOffset))
        paused = true;
    if (dropNextResponse) {
        dropNextResponse = false;
        return;
    }

    std::array<uint8_t, 16> area{};
    std::copy_n(c, 10, area.begin());
    const qlnemu::Requester who{1, {}};
    // Answered here without asking the emulator; the zeros after the marker mean good status. The
    // answer is queued first, and sleep follows when the stream has run empty.
    if (c[0] == 0x2A && c[2] == 0x81 && c[5] == 6) {  // power down
        qlnemu::StatusReply good{};
        std::memcpy(good.data(), "SCSISENSE", 9);
        Emit(number, 0, good, {});
        sleepWhenSent = true;
        return;
    }
    if (c[0] == 0x1B) {
        notPushScan = dataLength > 0 && (r[64] == 0xF8 || r[64] == 0xFC || r[64] == 0xFD);
        cannedAt = 0;
    }
    // These commands end the push but leave queued transfers in the stream; only the abort code
    // and vanishing clear it.
    if (c[0] == 0x1B || c[0] == 0x24 || (c[0] == 0x2A && c[2] == 0x80))
        pushing = false;
    if (IsImageRead(c) && CannedSize()) {
        pushNumber = number;
        pushCounter = 0;
        pushLength = (uint32_t{c[6]} << 16) | (uint32_t{c[7]} << 8) | c[8];
        const std::size_t at = cannedAt;
        const uint32_t n = TakeCanned(pushLength);
        pushing = n > 0;
        EmitImage(number, 0, at, n, n ? 0 : 2);
        return;
    }
    qlnemu::Plan plan = scanner.Begin(who, area);
    qlnemu::StatusReply reply = plan.first;
    // A command with data gets its final status from Finish, which sees no more than the bytes
    // that really came. When Begin already reports an error, that first reply stands.
    if (plan.expectData && reply[9] == 0 && reply[11] != 1) {
        qlnemu::CommandLogEntry log;
        reply = scanner.Finish(who, area, std::span<const uint8_t>(r + 64, std::min(plan.receive, dataLength)), log);
    }
    if (IsImageRead(c)) {
        pushNumber = number;
        pushCounter = 0;
        pushArea = area;
        pushing = reply[9] == 0 && !plan.dataIn.empty() && !notPushScan;
        imageBytesPushed += plan.dataIn.size();
        Emit(number, 0, reply, plan.dataIn);
        return;
    }
    Emit(number, 0, reply, plan.dataIn);
}

std::vector<uint8_t> EmulatedScanImage(const qlnemu::ScannerSettings& settings, const std::vector<uint8_t>& window,
                                       uint32_t readLength) {
    qlnemu::CEmulatedScanner s(0, settings, 300000);
    const qlnemu::Requester who{1, {}};
    qlnemu::CommandLogEntry log;
    auto area = [](std::initializer_list<uint8_t> b) {
        std::array<uint8_t, 16> a{};
        std::copy(b.begin(), b.end(), a.begin());
        return a;
    };
    const auto sw = area({0x24, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(window.size() >> 8),
                          static_cast<uint8_t>(window.size()), 0});
    s.Begin(who, sw);
    s.Finish(who, sw, window, log);
    const uint8_t id = 0;
    const auto scan = area({0x1B, 0, 0, 0, 1, 0});
    s.Begin(who, scan);
    s.Finish(who, scan, std::span<const uint8_t>(&id, 1), log);
    std::vector<uint8_t> image;
    const auto read = area({0x28, 0, 0, 0, 0, 0, static_cast<uint8_t>(readLength >> 16),
                            static_cast<uint8_t>(readLength >> 8), static_cast<uint8_t>(readLength), 0});
    for (;;) {
        qlnemu::Plan p = s.Begin(who, read);
        // Added before the test for the end, so data that come with a final error status are kept.
        image.insert(image.end(), p.dataIn.begin(), p.dataIn.end());
        if (p.first[9] != 0 || p.dataIn.empty())
            return image;
    }
}

std::size_t EmulatedScanLineBytes(const std::vector<uint8_t>& window) {
    // Byte 34 is the last one read below, hence the minimum of 35. The 0 returned for less is
    // refused by KeepCannedLines.
    if (window.size() < 35)
        return 0;
    const uint8_t* d = window.data();  // offsets as the emulator reads a SET WINDOW's data
    auto be = [&](int at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | d[at + i];
        return v;
    };
    qlnemu::ImageGeometry g;
    g.dpiX = static_cast<uint16_t>(be(10, 2));
    g.width = be(22, 4);
    g.colour = d[33] == 5;
    // Colour windows give the bits of all three samples together: 24 becomes 8 per sample.
    g.bitsPerSample = static_cast<uint8_t>(g.colour ? d[34] / 3 : d[34]);
    return static_cast<std::size_t>(g.BytesPerLine());
}

}  // namespace usbservice::testing
