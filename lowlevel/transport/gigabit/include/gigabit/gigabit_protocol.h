// The image-data protocol of gigabit network scanners: the scanner sends the
// image data of a scan on a second connection to its command port + 1, over
// TCP or over UDP, instead of as READ replies on the command channel.
//
// CGigabitProtocolMgr receives that data on its own threads into a ring
// buffer and hands whole image lines to the reader (the scanner's command
// thread). One manager lives for one scan. Threads it starts are joined
// before it dies: every wait inside them also watches the stop request.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanner/scanner_seams.h"

namespace qln::lowlevel::gigabit {

// ---- wire format -----------------------------------------------------------

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::uint16_t kMarker = 0xFFFF;
inline constexpr std::size_t kTrailerSize = 20;
inline constexpr char kTrailerText[] = "SENSEFROMSCANNER";  // 16 characters on the wire
inline constexpr std::size_t kCameraBlockSize = 16;

enum PacketType : std::uint16_t {
    kPacketData = 1,            // scanner -> library; seq 0 with no data: wait request
    kPacketEndOfScan = 2,       // scanner -> library; info = sense word
    kPacketAcknowledge = 3,     // library -> scanner
    kPacketRetransmit = 4,      // library -> scanner
    kPacketStartScan = 5,       // library -> scanner
    kPacketTerminateScan = 6,   // library -> scanner
    kPacketProperties = 7,      // both
    kPacketSpeedTest = 9,       // library -> scanner
    kPacketDataAckNow = 11,     // scanner -> library
};

// The 16-byte header, little-endian on the wire.
struct PacketHeader {
    std::uint16_t marker = kMarker;
    std::uint32_t sequence = 0;
    std::uint16_t type = 0;
    std::uint16_t dataLength = 0;
    std::array<std::uint8_t, 4> info{};  // interface speed (LE 32 bits) or sense word
};

void EncodeHeader(const PacketHeader& h, std::uint8_t* out16);
PacketHeader DecodeHeader(const std::uint8_t* in16);
void PutLe32(std::uint8_t* p, std::uint32_t v);

// A connect that gives up after `ms` (a scanner that vanished must not hold the
// caller for the kernel's full SYN retry time); the socket is left blocking.
// 0 or an errno.
int ConnectWithin(int fd, const sockaddr_in& to, std::uint32_t ms);

// Next entry of the speed table below the given speed (80, 60, 40, 30, 20, 10,
// 9 ... 2, 1, 1, 0).
int NextLowerSpeed(int speed);

// ---- configuration ---------------------------------------------------------

// Every wait of the protocol; tests shorten them. The time-outs run on the
// platform clock (plat::CurrentClock()): under a test's manual clock one runs
// out only when the test moves the clock on.
struct GigabitTimings {
    std::uint32_t startupWaitMs = 10000;                       // read thread's started event
    std::array<std::uint32_t, 3> propertiesWaitMs{200, 400, 800};
    std::uint32_t firstDataWaitMs = 500;                       // UDP, until data flow
    int udpTimeoutLimit = 6;                                   // above this many time-outs in a row: time-out
    std::uint32_t maxBackoffUs = 5000000;
    std::uint32_t tcpIdleWaitMs = 500;
    int tcpTimeoutLimit = 25;
    std::uint32_t spaceWaitStepMs = 500;
    int spaceWaitSteps = 20;                                   // then a UDP manager acknowledges again
    std::uint32_t readerWaitMs = 500;
    // A waiting reader that has fewer lines than it asked for gets them once
    // the data socket has been quiet this long.
    std::uint32_t readerWakePauseUs = 500;
    // TCP: how long the read thread leaves arriving bytes in the socket for
    // a reader that lends its buffers to offer the next one, before the ring
    // takes them.
    std::uint32_t offerWaitMs = 10;
    std::uint32_t connectWaitMs = 10000;                       // TCP connect to the data port
    std::uint32_t sendThreadJoinMs = 1000;
};

struct GigabitConfig {
    std::size_t ringBytes = 32u * 1048576u;   // [UDP] BufferSize in MB
    std::filesystem::path logPath;            // empty: GetGigabitLogFilePath()
    GigabitTimings timings;
};

// The ring size for a [UDP] BufferSize value (MB; below 1 means 32).
std::size_t RingBytesForSetting(int megabytes);

enum class ProtocolState : int {
    None = 0,
    Start = 1,
    WaitingForProperties = 2,
    PropertiesReceived = 3,
    StartRequested = 4,
    Receiving = 5,
    Ended = 6,
    Error = 7,
    TimeOut = 8,
};

// Results of GetDataFromBuffer besides 0 and the scan's ending sense.
inline constexpr int kResultNoLineLength = 0x2C00;
inline constexpr int kResultTimeOut = -120;
inline constexpr int kResultProtocolError = -115;

struct GigabitStatistics {
    std::uint32_t retransmitRequests = 0, acknowledges = 0, maxRetries = 0, waitRequests = 0;
    std::uint32_t maxTimeoutWaitUs = 0, oldPackets = 0, futurePackets = 0;
    std::uint32_t receiverMaxWaitMs = 0, receiverTotalWaitMs = 0;
    std::uint32_t readerMaxWaitMs = 0, readerTotalWaitMs = 0, readerWaits = 0;
    std::uint32_t successivePackages = 0, maxSuccessivePackages = 0, tooFewSuccessivePackages = 0;
    std::uint32_t badMarkers = 0;
    std::uint64_t bytesIntoLentBuffers = 0;  // image bytes received straight into readers' lent buffers
};

// ---- GbE log ---------------------------------------------------------------

// Deletes the GbE log (SET WINDOW of a scanner with this protocol).
void DeleteGigabitLog(const std::filesystem::path& path = {});
// The pending GbE text (messages kept while the trace is off).
std::string PendingGigabitText();

// ---- managers --------------------------------------------------------------

struct GigabitAddresses {
    sockaddr_in local{};    // the command channel's near end (address and port)
    sockaddr_in scanner{};  // its far end: the scanner's address and command port
};

class CGigabitProtocolMgr : public IImageDataProtocol {
public:
    ~CGigabitProtocolMgr() override;
    CGigabitProtocolMgr(const CGigabitProtocolMgr&) = delete;
    CGigabitProtocolMgr& operator=(const CGigabitProtocolMgr&) = delete;

    // IImageDataProtocol
    bool IsReady() const override { return m_bConstructed; }
    bool TimedOut() const override { return m_state.load() == ProtocolState::TimeOut; }
    int GetDataFromBuffer(std::uint8_t* data, int length, int& received) override;
    void SetCallerBuffer(CallerBufferLease* lease) override { m_lease = lease; }
    int GetProperties(std::uint8_t* data, int length, int& received) override;
    void SetCameraBytes(const std::uint8_t* data, int length) override;
    bool StartScan() override { return false; }
    void EndScan() override;

    ProtocolState State() const { return m_state.load(); }
    int BytesPerLine() const { return m_iBytesPerLine.load(); }
    int CurrentSpeed() const { return m_wCurrentSpeed.load(); }
    int TargetSpeed() const { return m_wTargetSpeed.load(); }
    int AcknowledgeInterval() const { return m_wAckInterval.load(); }
    int PacketSize() const { return m_wPacketSize.load(); }
    std::uint32_t ExpectedSequence() const { return m_dwExpected.load(); }
    std::size_t RingCapacity() const { return m_ring.size(); }
    GigabitStatistics Statistics() const;
    // True while a read waits for lines with its lent buffer offered to the
    // read thread.
    bool ReadWaitsWithOffer() const;

protected:
    enum Kind { kUdp = 1, kTcp = 2 };
    CGigabitProtocolMgr(Kind kind, const GigabitAddresses& a, int interfaceSpeed, const GigabitConfig& cfg);

    virtual void CheckEndOfScan() = 0;
    // TCP keeps back the last bytes of a stream of very short lines so that
    // the trailer is never handed out as image data.
    virtual std::size_t Deliverable(std::size_t filled) const { return filled; }
    virtual bool StreamClosedWithoutEnd() const { return false; }
    // A reader that has just offered its lent buffer takes what the data
    // socket holds already into it on its own thread (TCP), instead of
    // waking the read thread for it and then waiting to be woken in turn.
    virtual void ReceiveForReader() {}

    // Messages (see README: where each level goes).
    void LogError(const std::string& text);
    void LogInfo(const std::string& text);
    void LogDetail(const std::string& text, int level = 3);
    // Whether the trace shows detail lines of this level: callers ask before
    // they build the text, so nothing is formatted with tracing off.
    static bool DetailOn(int level = 3);
    void LogStatistics(const std::string& text);

    bool ProcessPacket(const PacketHeader& h, const std::uint8_t* data);
    bool PutData(const std::uint8_t* data, std::size_t length);
    // The free bytes after the write position that one receive may fill in
    // place (waits for room as PutData does); 0 when stopping.
    std::size_t RingRoom(std::uint8_t*& at);
    // Makes n bytes stored at the write position visible to the reader and
    // wakes it when it waits.
    void CommitRing(std::size_t n);
    // A waiting reader gets the whole lines there are, fewer than it asked
    // for, once the stream has paused.
    void WakeReaderForLines();
    // WaitReadable for a read thread: when the socket stays quiet for a
    // moment (the stream paused, not just a gap between datagrams) the
    // waiting reader is woken for the lines already there; the whole wait
    // stays timeoutUs.
    int WaitReadableForData(int fd, std::int64_t timeoutUs);
    // Copies n bytes of whole lines from the ring at `read` to the reader
    // (its lent buffer or data) and frees them in the ring.
    void HandOut(std::size_t read, std::size_t n, std::uint8_t* data, std::size_t capacity);
    void WaitForSpace();
    void SendAck(std::uint32_t sequence, std::uint16_t type);
    bool WriteToPipe(PacketHeader h);
    bool SendPacket(const std::uint8_t* packet, std::size_t length);
    void SendTerminate();
    void SetState(ProtocolState s) { m_state.store(s); }
    // The clock a wait's length is measured on: the platform clock
    // (plat::CurrentClock(), which a test may replace by a manual one) for the
    // protocol's time-outs; the processor's for the short looks that only
    // decide when something happens, never how a scan ends.
    enum class WaitClock { Platform, Processor };
    // Waits until fd is readable or the stop request; 1 readable, 0 time-out, -1 error.
    // *woken (when given) tells whether a wake without a stop ended the wait.
    int WaitReadable(int fd, std::int64_t timeoutUs, bool watchStop = true, bool* woken = nullptr,
                     WaitClock on = WaitClock::Platform);
    void CopyOut(std::size_t from, std::uint8_t* out, std::size_t n) const;
    void FinishThread(bool ok, const char* okText, const char* failText, const std::string& error);
    void StartThread(std::thread& t, std::function<void()> body, int niceDelta);
    bool WaitForReadThreadStart();
    void StopThreads();
    void SetSense(const std::array<std::uint8_t, 4>& sense);
    std::string EndScanSenseText() const;

    // Sockets and threads.
    const Kind m_kind;
    const GigabitConfig m_config;
    GigabitAddresses m_addresses;
    int m_dataSocket = -1;
    int m_ackSocket = -1;
    std::mutex m_ackSocketLock;
    int m_wakeFd = -1;            // eventfd: the stop request (and TCP's start) for poll()
    int m_pipe[2] = {-1, -1};     // UDP: headers for the send thread
    std::thread m_readThread;
    std::thread m_sendThread;
    std::atomic<bool> m_bReadThreadRunning{false};
    std::atomic<bool> m_bSendThreadRunning{false};
    bool m_bConstructed = false;

    // Ring buffer: its bytes are not filled before use (the reader only sees
    // what the writer stored), and the process keeps the last one that was
    // given back for the next scan.
    struct Ring {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t length = 0;
        std::size_t size() const { return length; }
        bool empty() const { return length == 0; }
        std::uint8_t* data() { return bytes.get(); }
        const std::uint8_t* data() const { return bytes.get(); }
    };
    Ring m_ring;
    // The caller's buffer of the image read under way (set by the scanner's
    // command thread around GetDataFromBuffer).
    CallerBufferLease* m_lease = nullptr;
    // A reader that waits for data offers its lent buffer here (under
    // m_ringLock), so that the next lines are received straight into it (by
    // the reader itself while the socket holds them, else by the TCP read
    // thread); a receive claims it for one receive at a time (one
    // offer takes receives until it holds what the reader asked for, or it
    // has no room for another line), and the reader takes its offer back only
    // once no claim is under way.
    struct Offer {
        CallerBufferLease* lease = nullptr;
        std::size_t length = 0;
        bool claimed = false;
        std::size_t delivered = 0;  // whole lines put at the start of the buffer
    };
    Offer m_offer;
    std::condition_variable m_offerFree, m_offerMade;
    std::atomic<bool> m_bOffersMade{false};  // the reader's last wait lent its buffer
    // The read thread receives into the ring (m_ringLock): no claim of an
    // offer meanwhile, so only one thread takes bytes from the socket.
    bool m_ringReceiving = false;
    std::atomic<std::uint64_t> m_bytesIntoLentBuffers{0};
    // Stores n bytes at the write position (the room must be there).
    void CopyIn(const std::uint8_t* from, std::size_t n);
    static Ring TakeRing(std::size_t length);
    static void GiveBackRing(Ring ring);
    mutable std::mutex m_ringLock;
    std::size_t m_writePos = 0, m_readPos = 0;
    bool m_bWriterWaiting = false, m_bReaderWaiting = false;
    // What a waiting reader is woken for: as many whole lines as its read
    // takes (at least one line). Fewer lines wake it only when the read
    // thread has nothing more to receive (WakeReaderForLines) or the scan
    // ends, so a fast stream does not wake the reader for every datagram.
    std::size_t m_readerWants = 0;

    struct Event {
        std::mutex m;
        std::condition_variable cv;
        bool set = false;
        void Set();
        void Reset();
        bool Wait(std::uint32_t ms);  // auto-reset; ms on the platform clock
    };
    Event m_spaceEvent, m_dataEvent, m_startedEvent;

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bScanEnded{false};
    std::atomic<bool> m_bDataStarted{false};
    std::atomic<bool> m_bPropertiesValid{false};
    std::atomic<bool> m_bStartRequested{false};
    std::atomic<ProtocolState> m_state{ProtocolState::None};

    std::atomic<int> m_iBytesPerLine{0};
    std::array<std::uint8_t, kCameraBlockSize> m_cameraBlock{};

    std::atomic<int> m_wCurrentSpeed{1}, m_wTargetSpeed{1};
    std::atomic<bool> m_bSpeedReductionPending{false};
    std::atomic<int> m_wAckInterval{1}, m_wPacketSize{1472};
    mutable std::mutex m_senseLock;
    std::array<std::uint8_t, 4> m_sense{};
    std::atomic<bool> m_bSenseSet{false};

    std::atomic<std::uint32_t> m_dwExpected{0}, m_dwNextAck{0};
    std::atomic<std::uint32_t> m_wRetransmitCount{0}, m_wTimeoutCount{0};

    mutable std::mutex m_statsLock;
    GigabitStatistics m_stats;
    bool m_bStatisticsWritten = false;
    std::once_flag m_endScanOnce;
};

class CGigabitTcpProtocolMgr final : public CGigabitProtocolMgr {
public:
    // success tells whether the connection and the read thread are up.
    CGigabitTcpProtocolMgr(const GigabitAddresses& a, bool& success, int interfaceSpeed,
                           const GigabitConfig& cfg = {});
    ~CGigabitTcpProtocolMgr() override;
    bool StartScan() override;

protected:
    void CheckEndOfScan() override;
    std::size_t Deliverable(std::size_t filled) const override;
    bool StreamClosedWithoutEnd() const override;
    void ReceiveForReader() override;

private:
    bool SetupTcpSocket();
    void TcpReadThread();
    // Receives into the buffer that a waiting reader offers, when the ring
    // holds no whole line for it; false when there is none to take (n unset).
    bool ReceiveIntoOffer(ssize_t& n, int& error);
    // With the ring short of a line, waits a while (offerWaitMs) for a
    // reader that lends its buffers to offer the next one; true when there
    // is one.
    bool AwaitOffer();
    // True when the offer, holding `delivered` bytes, can take a receive
    // behind the ring's `held` bytes (m_ringLock held).
    bool OfferTakesMore(std::size_t delivered, std::size_t held, std::size_t bytesPerLine) const;
    // True when the ring's `filled` bytes are a trailer (m_ringLock held).
    bool RingHoldsTrailer(std::size_t filled) const;
    std::atomic<bool> m_bStreamClosed{false};
};

class CGigabitUdpProtocolMgr final : public CGigabitProtocolMgr {
public:
    CGigabitUdpProtocolMgr(const GigabitAddresses& a, bool& success, int interfaceSpeed,
                           const GigabitConfig& cfg = {});
    ~CGigabitUdpProtocolMgr() override;
    bool StartScan() override;

protected:
    void CheckEndOfScan() override {}

private:
    int SetupUdpSocket(bool dataSocket);
    void UdpReadThread();
    void UdpSendThread();
    bool PollProperties(std::vector<std::uint8_t>& buf, std::string& error);
    // false: the thread must end (error text set).
    bool HandleDatagram(const std::uint8_t* p, std::size_t n, std::string& error);
    void StoreInHotel(const PacketHeader& h, const std::uint8_t* p, std::size_t n);
    void SpeedControl();
    void Drain(std::int64_t waitUs);

    struct Hotel {
        bool used = false;
        std::uint32_t sequence = 0;
        std::size_t size = 0;
        std::array<std::uint8_t, 3000> bytes{};  // datagrams under 3000 bytes
    };
    Hotel m_hotel;
};

// ---- the seam to the scanner object ----------------------------------------

// A factory for BasicSTIScannerConfig::protocolFactory: a TCP manager when
// setup.tcp, else a UDP manager. The UDP acknowledge socket takes the command
// channel's local port (setup.localPort): the scanner answers the transfer
// properties request only there.
ImageDataProtocolFactory MakeGigabitProtocolFactory(GigabitConfig config = {});

// Builds the addresses from dotted texts and ports; false for a bad address.
bool MakeAddresses(const std::string& local, std::uint16_t localPort, const std::string& scanner,
                   std::uint16_t scannerPort, GigabitAddresses& out);

}  // namespace qln::lowlevel::gigabit
