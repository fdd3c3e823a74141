// The libusb stand-in's host side against a scripted device on a socket pair:
// completions only inside the event handling, cancel and time-out ends, late
// answers, and a device that breaks the message rules.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "usb_forward_host.h"
#include "usb_forward_protocol.h"

namespace usbforward {
namespace {

// The device's end of the pair: sends messages and reads the host's.
class Peer {
public:
    // Takes ownership of fd: the destructor closes it, which ends the connection for the host.
    explicit Peer(int fd) : m_fd(fd) {}
    ~Peer() { ::close(m_fd); }
    void Send(uint32_t type, uint32_t id, uint32_t value, uint32_t extra, const std::string& payload = {}) {
        SendRaw(Encode(type, id, value, extra, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    }
    void SendRaw(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a send to a host that has closed its end into a failed assertion
        // instead of a SIGPIPE that kills the test process. The assertion leaves only this
        // function; the calling test runs on.
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void Hello(bool present = true) {
        // The length is given because the bytes contain zeros: without it the string would end
        // after the first four. Each pair is low byte first, so 1a 2e reads as 0x2E1A.
        const std::string words("\x1a\x2e\x05\x01\x00\x03\x00\x04", 8);  // 0x2E1A, 0x0105, 0x0300, 1024
        // The eight bytes go out even with value 0, since WellFormed refuses a kHello with a
        // payload of another size.
        Send(kHello, 0, present ? 1 : 0, 0, words);
    }
    // The host's next message (type 0 when none came within a second).
    Message Next() {
        Message m;
        for (int i = 0; i < 100; ++i) {
            // The reader is asked before the poll, because one recv may have brought several
            // messages and poll does not report bytes already taken from the socket. A hundred
            // rounds of at most 10 ms make up the second.
            if (m_reader.Next(m) == MessageReader::Result::kMessage)
                return m;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) {
                uint8_t b[4096];
                const ssize_t n = ::recv(m_fd, b, sizeof b, 0);
                if (n <= 0)
                    break;
                m_reader.Feed(b, static_cast<std::size_t>(n));
            }
        }
        // A fresh message rather than m: the reader fills m before WellFormed refuses it, so m
        // could carry the type of a broken one.
        return Message{};
    }

private:
    int m_fd;
    MessageReader m_reader;
};

// The tests expect neither the initial status nor the initial length, so a callback that did not
// run cannot pass for a finished transfer. The count shows a callback that ran twice.
struct Ended {
    int calls = 0;
    libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
    int length = -1;
};

void LIBUSB_CALL Record(libusb_transfer* t) {
    auto* e = static_cast<Ended*>(t->user_data);
    ++e->calls;
    e->status = t->status;
    e->length = t->actual_length;
}

class ForwardHostTest : public ::testing::Test {
protected:
    ForwardHostTest() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer = std::make_unique<Peer>(fds[1]);
        // Each reading adds step and returns the sum. With step 0 the clock stands still and a
        // test sets now itself; with step 100 a 1000 ms limit is used up after ten more readings,
        // however little real time has passed.
        host = std::make_unique<ForwardHost>(fds[0], [this] { return now += step; });
        t.type = LIBUSB_TRANSFER_TYPE_BULK;
        t.endpoint = kBulkIn;
        t.buffer = buffer;
        t.length = sizeof buffer;
        t.callback = Record;
        t.user_data = &ended;
    }
    // Greeted and opened: the handle's generation.
    uint64_t OpenDevice() {
        peer->Hello();
        EXPECT_TRUE(host->Device().has_value());
        // Open waits for its answer on the thread that runs the test, so the answer has to be in
        // the socket beforehand. Sending it after Device() has returned keeps it out of the read
        // that takes the greeting.
        peer->Send(kOpened, 1, 0, 0);  // the answer to the first call, sent ahead
        uint64_t generation = 0;
        EXPECT_EQ(host->Open(generation), 0);
        // Also takes kOpen off the stream, so that the test's next Next() returns what the test
        // itself caused.
        EXPECT_EQ(peer->Next().type, kOpen);
        return generation;
    }
    // Submits `t` with the device's answer sent ahead (id `id`).
    void Submit(uint64_t generation, uint32_t id) {
        peer->Send(kSubmitted, id, 0, 0);
        ASSERT_EQ(host->Submit(generation, &t), 0);
        const Message m = peer->Next();
        ASSERT_EQ(m.type, kSubmit);
        ASSERT_EQ(m.id, id);
        // 1 means IN, which follows from the direction bit of kBulkIn (0x81).
        ASSERT_EQ(m.value, 1u);
        ASSERT_EQ(m.extra, sizeof buffer);
    }

    // now and step are declared before host and so outlive it: the host's clock refers to them.
    uint64_t now = 0;
    uint64_t step = 0;  // what every reading of the clock adds
    std::unique_ptr<Peer> peer;
    std::unique_ptr<ForwardHost> host;
    uint8_t buffer[16] = {};
    libusb_transfer t{};
    Ended ended;
};

TEST_F(ForwardHostTest, TheGreetingGivesTheDeviceItsIds) {
    peer->Hello();
    const auto d = host->Device();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->vendorId, 0x2E1A);
    EXPECT_EQ(d->productId, 0x0105);
    EXPECT_EQ(d->bcdUsb, 0x0300);
    EXPECT_EQ(d->bulkInPacketSize, 1024);
}

TEST_F(ForwardHostTest, NoDeviceWhenTheGreetingSaysNone) {
    peer->Hello(false);
    EXPECT_FALSE(host->Device().has_value());
    uint64_t generation = 0;
    // No kOpened was queued, so the error comes from the greeting and not from an answer of the
    // device.
    EXPECT_EQ(host->Open(generation), LIBUSB_ERROR_NO_DEVICE);
}

TEST_F(ForwardHostTest, ATransferEndsOnlyInsideTheEventHandling) {
    const uint64_t g = OpenDevice();
    // The end comes in the same read as the answer to the submission.
    peer->Send(kSubmitted, 0, 0, 0);
    peer->Send(kComplete, 0, kEndDone, 5, "abcde");
    ASSERT_EQ(host->Submit(g, &t), 0);
    EXPECT_EQ(ended.calls, 0) << "libusb runs callbacks only in its event handling";
    EXPECT_TRUE(host->Running(&t));
    // This cancel comes after the device's end has arrived and must not change the outcome: the
    // status below is still COMPLETED with 5 bytes.
    EXPECT_EQ(host->Cancel(&t), 0) << "until its callback ran, the transfer runs for its owner";
    host->HandleEvents(0);
    EXPECT_EQ(ended.calls, 1);
    EXPECT_EQ(ended.status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(ended.length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "abcde");
    EXPECT_FALSE(host->Running(&t));
    EXPECT_EQ(host->Cancel(&t), LIBUSB_ERROR_NOT_FOUND) << "an ended transfer cannot be cancelled";
    host->HandleEvents(0);
    EXPECT_EQ(ended.calls, 1) << "one callback per transfer";
}

TEST_F(ForwardHostTest, CancelEndsWithCancelledAfterTheDeviceLetItGo) {
    const uint64_t g = OpenDevice();
    Submit(g, 0);
    EXPECT_EQ(host->Cancel(&t), 0);
    const Message m = peer->Next();
    EXPECT_EQ(m.type, kCancel);
    EXPECT_EQ(m.id, 0u);
    host->HandleEvents(0);
    EXPECT_EQ(ended.calls, 0) << "ended only when the device has let the buffer go";
    peer->Send(kComplete, 0, kEndCancelled, 0);
    host->HandleEvents(1000000);
    EXPECT_EQ(ended.calls, 1);
    EXPECT_EQ(ended.status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(ended.length, 0);
}

TEST_F(ForwardHostTest, ATransferPastItsTimeOutIsCancelledAndEndsTimedOut) {
    const uint64_t g = OpenDevice();
    t.timeout = 1000;
    Submit(g, 0);
    now = 999;
    host->HandleEvents(0);
    // Next() waits out its full second here to show that nothing was sent. Submitted at 0 with
    // 1000 ms, the transfer is still in time at 999; at 1000 the deadline counts as passed.
    EXPECT_EQ(peer->Next().type, 0u) << "cancelled before its time";
    now = 1000;
    host->HandleEvents(0);
    const Message m = peer->Next();
    EXPECT_EQ(m.type, kCancel);
    // The device reports the same end as for a cancel by the owner. Only the host knows that the
    // time-out caused it, and it has to turn the end into TIMED_OUT.
    peer->Send(kComplete, 0, kEndCancelled, 0);
    host->HandleEvents(1000000);
    EXPECT_EQ(ended.calls, 1);
    EXPECT_EQ(ended.status, LIBUSB_TRANSFER_TIMED_OUT);
}

TEST_F(ForwardHostTest, AControlTransferTimesOutAndItsLateAnswerIsNotTakenForTheNext) {
    const uint64_t g = OpenDevice();
    uint8_t data[4] = {};
    step = 100;  // the clock runs while the host waits
    EXPECT_EQ(host->ControlIn(g, 0x10, data, 4, 1000), LIBUSB_ERROR_TIMEOUT);
    Message m = peer->Next();
    ASSERT_EQ(m.type, kControlIn);
    EXPECT_EQ(m.value, 0x10u);
    EXPECT_EQ(m.extra, 4u);
    // Call numbers go up by one, so m.id belongs to the call that timed out and m.id + 1 to the
    // one below. Both answers have the same type and length; only the id tells them apart.
    peer->Send(kControlDone, m.id, 4, 0, "late");
    peer->Send(kControlDone, m.id + 1, 4, 0, "next");
    EXPECT_EQ(host->ControlIn(g, 0x10, data, 4, 1000), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), "next");
    // A stalled request.
    peer->Send(kControlDone, m.id + 2, 0xFFFFFFFFu, 0);
    // The value is -1 as an unsigned word, allowed only with an empty payload. LIBUSB_ERROR_PIPE
    // is libusb's code for a stall.
    EXPECT_EQ(host->ControlOut(g, 0x10, 1000), LIBUSB_ERROR_PIPE);
}

TEST_F(ForwardHostTest, ASubmissionTheDeviceRefusesFailsWithoutACallback) {
    const uint64_t g = OpenDevice();
    peer->Send(kSubmitted, 0, 1, 0);
    EXPECT_EQ(host->Submit(g, &t), LIBUSB_ERROR_IO);
    EXPECT_FALSE(host->Running(&t));
    host->HandleEvents(0);
    EXPECT_EQ(ended.calls, 0);
}

// A device that breaks the rules: the connection ends and so does every
// running transfer, and nothing of the broken message lands in its buffer.
struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

class ForwardHostBadDevice : public ForwardHostTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ForwardHostBadDevice, EndsTheConnectionAndTheRunningTransfers) {
    const uint64_t g = OpenDevice();
    // Transfer 0 now runs with a 16-byte buffer, which the messages for id 0 below are measured
    // against.
    Submit(g, 0);
    peer->SendRaw(GetParam().bytes);
    // Up to 50 waits of 20 ms, one second in all, ending early once the callback has run.
    for (int i = 0; i < 50 && ended.calls == 0; ++i)
        host->HandleEvents(20000);
    EXPECT_EQ(ended.calls, 1);
    EXPECT_EQ(ended.status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_FALSE(host->Connected());
    EXPECT_EQ(host->Submit(g, &t), LIBUSB_ERROR_NO_DEVICE);
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0) << "the buffer took bytes of a broken message";
}

// extra and the real payload size are separate, so a message can announce one count and carry
// another. The 0xEE filler stands out in the zeroed buffer.
std::vector<uint8_t> Bytes(uint32_t type, uint32_t id, uint32_t value, uint32_t extra, std::size_t payload) {
    const std::vector<uint8_t> data(payload, 0xEE);
    return Encode(type, id, value, extra, data.data(), data.size());
}

// Overwrites the header's fifth word, at offset 16, and leaves the payload as it is: 0x20001
// becomes 01 00 02 00.
std::vector<uint8_t> WithLength(std::vector<uint8_t> m, uint32_t length) {
    for (int i = 0; i < 4; ++i)
        m[16 + i] = static_cast<uint8_t>(length >> (8 * i));
    return m;
}

// Three of these pass WellFormed and have to be caught by the host's own state: 17 bytes for a
// 16-byte transfer, the end of id 7, which is not running, and a kSubmit, which only the host may
// send. The others already fail in MessageReader; the one with length 0x20001 is refused from its
// header alone, one byte above kMaxTransferLength.
INSTANTIATE_TEST_SUITE_P(
    Messages, ForwardHostBadDevice,
    ::testing::Values(BadCase{"MoreBytesThanTheTransfer", Bytes(kComplete, 0, kEndDone, 17, 17)},
                      BadCase{"DataOfAnotherLength", Bytes(kComplete, 0, kEndDone, 8, 4)},
                      BadCase{"EndOfATransferNeverSubmitted", Bytes(kComplete, 7, kEndDone, 0, 0)},
                      BadCase{"UnknownEnd", Bytes(kComplete, 0, 3, 0, 0)},
                      BadCase{"IdBeyondTheRecords", Bytes(kComplete, kTransferIds, kEndDone, 0, 0)},
                      BadCase{"UnknownType", Bytes(99, 0, 0, 0, 0)},
                      BadCase{"ARequestFromTheDevice", Bytes(kSubmit, 1, 1, 4, 0)},
                      BadCase{"PayloadAboveTheLimit", WithLength(Bytes(kComplete, 0, kEndDone, 16, 0), 0x20001)},
                      BadCase{"ControlAnswerLongerThanItsCount", Bytes(kControlDone, 5, 2, 0, 4)}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(ForwardMessageReader, AStreamCutAnywhereGivesTheSameMessages) {
    std::vector<uint8_t> stream = Encode(kHello, 0, 1, 0, reinterpret_cast<const uint8_t*>("12345678"), 8);
    const std::vector<uint8_t> data(70000, 0x42);
    const auto submit = Encode(kSubmit, 3, 0, 70000, data.data(), data.size());
    stream.insert(stream.end(), submit.begin(), submit.end());
    const auto cancel = Encode(kCancel, 3, 0, 0);
    stream.insert(stream.end(), cancel.begin(), cancel.end());
    // 1 and 7 split the header's words, 20 ends the first piece exactly between header and
    // payload, 4096 spreads the large payload over many pieces, and the last gives the whole
    // stream at once.
    for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{20}, std::size_t{4096}, stream.size()}) {
        MessageReader r;
        std::vector<Message> got;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            r.Feed(stream.data() + at, std::min(cut, stream.size() - at));
            Message m;
            MessageReader::Result res;
            // One piece can complete several messages, so the reader is drained after each Feed.
            // It must then ask for more: kBad would mean that a partial message was taken for a
            // broken one.
            while ((res = r.Next(m)) == MessageReader::Result::kMessage)
                got.push_back(m);
            ASSERT_EQ(res, MessageReader::Result::kNeedMore) << "cut " << cut;
        }
        ASSERT_EQ(got.size(), 3u) << "cut " << cut;
        EXPECT_EQ(got[0].type, kHello);
        EXPECT_EQ(got[1].type, kSubmit);
        EXPECT_EQ(got[1].id, 3u);
        EXPECT_EQ(got[1].payload, data);
        EXPECT_EQ(got[2].type, kCancel);
    }
}

TEST(ForwardMessageReader, RefusesALengthAboveItsTypeBeforeKeepingIt) {
    MessageReader r;
    // A kCancel may carry no payload, so the 20 header bytes are enough for the refusal; the
    // reader does not wait for the announced bytes.
    const auto header = WithLength(Encode(kCancel, 0, 0, 0), 0x7FFFFFFF);
    r.Feed(header.data(), header.size());
    Message m;
    EXPECT_EQ(r.Next(m), MessageReader::Result::kBad);
    const auto good = Encode(kCancel, 0, 0, 0);
    r.Feed(good.data(), good.size());
    EXPECT_EQ(r.Next(m), MessageReader::Result::kBad) << "a broken stream stays broken";
}

}  // namespace
}  // namespace usbforward
