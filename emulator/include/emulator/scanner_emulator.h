// In-process emulator of one or more network scanners on loopback: the TCP
// command channel (16-byte command area, 28-byte status replies, data phases)
// of each emulated scanner, the UDP discovery answer, fault injection and a
// command log. Used by the tests of every network client of the system and by
// the program qln-scanner-emulator.
//
// Threads: Start() starts one network thread (accepts, discovery) and one
// thread per accepted connection; Stop() (and the destructor) ends and joins
// all of them. Every public operation is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlnemu {

// What one emulated scanner says about itself. Defaults give a grey and colour
// scanner whose image processing runs inside the scanner (family code 255).
struct ScannerSettings {
    std::string hostName;          // discovery field 2; empty: "QLNEMU-<index>"
    std::string displayName;       // discovery field 3, page 0xC7 name; empty: "Emulated Scanner <index>"
    std::string serial;            // page 0xC0 bytes 129-140; empty: "EMU0000000<index>"
    std::string productId = "QLN EMU SCANNER";  // standard INQUIRY bytes 16-31
    std::string revision = "1.00";                // standard INQUIRY bytes 32-35
    std::uint16_t port = 0;        // TCP command port; 0 = ephemeral
    std::uint8_t familyCode = 255;        // page 0xC1 byte 128
    // A scanner that delivers raw camera lines for the library's software
    // pipeline (page 0xC1 byte 124 set): familyCode then names its model
    // (kPipelineCisFamily or kPipelineCcdFamily of pipeline_model.h, or
    // another family of the catalogue with sensor layouts), which also gives
    // the width and the cameras.
    bool pipelineScanner = false;
    std::uint8_t gigabitProperties = 0;   // page 0xC1 byte 93
    std::uint8_t colourCapability = 1;    // page 0xC1 byte 8: 0 grey, 1 grey and colour, 2 colour
    std::uint32_t widthUnits = 36 * 1200; // scan width in 1/1200 inch
    std::uint16_t minDpi = 50;
    std::uint16_t maxDpi = 1200;
    std::uint32_t cameraCount = 4;
    // Image-data protocol (gigabit properties bit 0x04), served on the command
    // port + 1: what the transfer-properties answer says, and the scanner's side.
    std::uint16_t gigabitSpeed = 110;        // interface speed in the answer
    std::uint16_t gigabitAckInterval = 16;   // the library acknowledges every so many packets
    std::uint16_t gigabitPacketSize = 1472;  // whole datagram, 16-byte header included
    std::uint16_t gigabitWindow = 0;         // packets sent ahead of the last acknowledge; 0: 2 x interval
    std::uint16_t gigabitEndSense = 0x3B09;  // ASC x 256 + ASCQ of the end of a scan (0: a zero sense word)
    // The interface speed test (request type 9): the line carries this many MB/s
    // (0: any speed); UDP test packets above it are lost in proportion, and the
    // TCP test answers the lower of it and the tested speed, kept by the library
    // when gigabitKeepTestSpeed is set.
    std::uint16_t gigabitLineSpeed = 0;
    bool gigabitKeepTestSpeed = false;
    // Upper bound of all READ/WRITE BUFFER and SEND data kept for this scanner.
    std::size_t storeLimitBytes = 64u * 1024u * 1024u;
    // Special flash (stored calibration): kept in this file when given, so it
    // survives a restart of the emulator (replaced atomically after every
    // change; a missing or damaged file gives the factory calibration).
    std::string specialFlashFile;
    // Interface level the pages announce: 0 staging RAM, 1 direct (page 0xC1
    // byte 126 bit 5), 2 direct with asynchronous erase (byte 159 bit 4).
    int specialFlashLevel = 0;
    // State READ BUFFER 0xA2 answers: -1 the real one (1 done), else this
    // value for ever (0 running, 2 failed).
    int specialFlashWriteState = -1;
    // Page 0xC6 byte 88: 2 asks the library to adjust the analogue offsets
    // of a pipeline scanner before a colour window.
    std::uint8_t analogOffsetAdjust = 0;
    // Page 0xC6 byte 90 bit 0: a pipeline scanner that keeps a black-level
    // status text (READ 0x80/0xE0, 4096 bytes).
    bool blackLevelStatus = false;
    // Bytes the distinct raw lines of one pipeline scan may keep rendered for
    // sending without a copy (256 MiB, kKeptRawLineBytes); beyond it the
    // lines are rendered into the slice being sent.
    std::uint64_t keptRawLineBytes = 256ull << 20;
    // Exposures per scan line a pipeline scanner reports (READ 0x80/0xF0,
    // bytes 80-83).
    std::uint32_t exposuresPerLine = 1;
};

// Where a discovery answer goes: the protocol sends it to the requester's
// address at the detection port; SourcePort answers the datagram's own source
// port instead (for simple clients and tests).
enum class DiscoveryReplyTarget { DetectionPort, SourcePort };

struct EmulatorSettings {
    std::string address = "127.0.0.1";  // IPv4 address of the command ports
    bool discovery = true;
    std::string discoveryAddress;       // empty: the same as address
    std::uint16_t discoveryPort = 0;    // 0 = ephemeral
    DiscoveryReplyTarget discoveryReplyTarget = DiscoveryReplyTarget::DetectionPort;
    std::vector<ScannerSettings> scanners{ScannerSettings{}};
    std::string logFile;                // empty: the command log stays in memory only
    std::size_t logCapacity = 10000;    // oldest in-memory entries are dropped beyond this
    std::uint32_t reservationHoldMs = 300000;  // an idle holder loses its reservation after this
    std::size_t maxConnections = 32;    // per emulator; further connections are closed at once
    // After an image read's data, a session looks for the next command for up
    // to this long (giving way to other threads) before it sleeps, as a
    // scanner's own processor is always awake; 0: it sleeps at once.
    std::uint32_t commandWatchUs = 80;
};

// Faults of one emulated scanner; set at start or at run time.
struct Faults {
    std::uint32_t replyDelayMs = 0;   // wait before every status reply
    int delayOpcode = -1;             // -1: every command; else only this opcode
    std::uint64_t dropAfterBytes = 0; // 0: never; else a connection is closed once it has sent this many bytes
    bool refuseConnections = false;   // the command port stops listening (connect is refused)
    int senseOpcode = -1;             // -1: none; else this opcode gets CHECK CONDITION
    std::uint8_t senseAsc = 0;
    std::uint8_t senseAscq = 0;
    int senseCount = -1;              // commands to fail; -1: until cleared

    // Image-data protocol. Rates are per thousand data datagrams (first sends
    // and re-sends alike), drawn from a generator seeded with faultSeed.
    std::uint32_t dropPermille = 0;       // datagram not sent
    std::uint32_t duplicatePermille = 0;  // datagram sent twice
    std::uint32_t reorderPermille = 0;    // datagram held back and sent after the next one
    std::uint32_t datagramDelayMs = 0;    // wait before each datagram (TCP: each piece of the stream)
    bool ignoreAcks = false;              // acknowledges are not looked at (re-transmit requests still are)
    std::int64_t stallAfterBytes = -1;    // stop sending image data after this many bytes (-1: never)
    std::uint64_t faultSeed = 1;
    int cameraBlockLength = 16;           // bytes the camera block READ (data type 0xFF, qualifier 2) returns
    // Raw camera lines one image READ hands out at most (0: as many as asked),
    // with replyDelayMs a sensor that delivers its lines at its own pace.
    std::uint32_t rawLinesPerRead = 0;
    // Every so many image READs of a scan one answers with no data and good
    // status (0: never).
    std::uint32_t emptyReadEvery = 0;
};

// Counters of the image-data protocol of one scanner (since Start).
struct ImageDataStats {
    std::uint64_t propertiesRequests = 0;
    std::uint64_t startRequests = 0;
    std::uint64_t terminateRequests = 0;
    std::uint64_t acknowledges = 0;
    std::uint64_t retransmitRequests = 0;
    std::uint64_t badRequests = 0;         // too short, wrong marker, unknown type
    std::uint64_t strayPropertiesRequests = 0;  // transfer properties asked from outside a command connection
    std::uint64_t dataPackets = 0;         // packets made (each sequence number once)
    std::uint64_t resentPackets = 0;       // packets sent again after a re-transmit request
    std::uint64_t droppedDatagrams = 0;
    std::uint64_t duplicatedDatagrams = 0;
    std::uint64_t reorderedDatagrams = 0;
    std::uint64_t imageBytes = 0;          // image bytes made (UDP and TCP)
    std::uint64_t transfersCompleted = 0;  // end of scan sent (TCP) or acknowledged (UDP)
    std::uint64_t tcpConnections = 0;
    std::uint64_t speedTests = 0;          // speed test requests served (UDP and TCP)
    std::uint64_t speedTestPackets = 0;    // UDP test packets sent (the lost ones not counted)
};

enum class LogKind { Command, Connected, Disconnected, Dropped, Discovery, ImageData };

struct CommandLogEntry {
    std::uint64_t sequence = 0;
    LogKind kind = LogKind::Command;
    std::size_t scanner = 0;
    std::uint64_t connection = 0;     // connection number (from 1), 0 for discovery
    std::array<std::uint8_t, 10> cdb{};
    std::array<std::uint8_t, 6> key{};
    std::uint32_t dataOut = 0;        // bytes received in the data phase
    std::uint32_t dataIn = 0;         // bytes sent in the data phase
    std::uint8_t status = 0;          // SCSI status of the (last) reply
    std::uint16_t sense = 0;          // ASC x 256 + ASCQ of the (last) reply
    bool injected = false;            // the sense came from a fault
    std::string note;                 // short description, e.g. "end of medium"

    std::uint8_t opcode() const { return cdb[0]; }
};

// One line of the log file for an entry (also handy in test messages).
std::string FormatLogEntry(const CommandLogEntry& e);

class CScannerEmulator {
public:
    explicit CScannerEmulator(EmulatorSettings settings = {});
    ~CScannerEmulator();
    CScannerEmulator(const CScannerEmulator&) = delete;
    CScannerEmulator& operator=(const CScannerEmulator&) = delete;

    // Binds every port and starts the threads. 0 on success, else an errno
    // value (nothing keeps running then). A second Start while running is EALREADY.
    int Start();
    // Ends every connection and thread and joins them. Safe to call twice.
    void Stop();
    bool IsRunning() const;

    std::size_t ScannerCount() const;
    // Bound ports (valid after a successful Start; 0 otherwise).
    std::uint16_t CommandPort(std::size_t scanner) const;
    std::uint16_t DiscoveryPort() const;
    const std::string& HostName(std::size_t scanner) const;

    std::vector<CommandLogEntry> CommandLog() const;
    void ClearCommandLog();

    void SetFaults(std::size_t scanner, const Faults& faults);
    Faults GetFaults(std::size_t scanner) const;

    // Image-data protocol counters (zero for scanners without the protocol).
    ImageDataStats ImageDataStatistics(std::size_t scanner) const;

    // Contents of a READ/WRITE BUFFER buffer (empty when never written).
    std::vector<std::uint8_t> BufferContents(std::size_t scanner, std::uint8_t bufferId) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qlnemu
