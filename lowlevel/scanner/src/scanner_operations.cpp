// The operations of the scanner object: posting operations, the per-command
// operations inside the device-lock frame, and the small answers from the
// scanner records.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "errors/error_report.h"
#include "platform/clock.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scan_speed.h"
#include "scanner/scanner_results.h"
#include "scanner_trace.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel {

namespace trace = scannertrace;

namespace {

// Handed to LockDevice for kRecordIeee1394 records only; USB records are locked through
// CDeviceLockHolder, which takes no time limit here.
constexpr uint32_t kStillImageLockMs = 30000;

// Fetches the IPv4 address of one end of a connected socket: the far end when peer is true, else
// the local end. text and port are written only on success, so a false result leaves the caller's
// values as they were.
bool SocketAddress(int socket, bool peer, std::string& text, uint16_t* port = nullptr) {
    if (socket < 0)
        return false;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len);
    // A socket of another family, such as IPv6, still passes the system call but cannot be read as
    // sockaddr_in. In that case, and for a negative socket, errno is not set by this function.
    if (rc != 0 || addr.sin_family != AF_INET)
        return false;
    char buf[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf))
        return false;
    text = buf;
    // The port arrives in network byte order, so it is turned into host order before it is handed
    // out.
    if (port)
        *port = ntohs(addr.sin_port);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The device-lock frame

template <class Op>
int BasicSTIScanner::Frame(int index, const char* name, Op&& op) {
    // The commands that talk to an open device pass through here. Frame checks the record, picks
    // the transport, takes the lock that fits the record type, runs op and gives the lock back. op
    // sees only a usable transport and its result is returned unchanged, unless locking or
    // unlocking fails.
    ScannerRecord* rec = m_table.Find(index);
    if (!rec)
        return kScanUnknownHandle;
    // The read lock lives until Frame returns, so op runs with it held. Code inside an operation
    // must not wait for anything that needs the table for writing.
    auto listLock = m_table.ReadLock();
    // The type is read once and used for both locking and unlocking, so the two stay paired even
    // if the record changes in between.
    const int type = rec->type.load();

    if (rec->LacksDevice(type)) {
        rec->lastAsc = kScanNotOpen;
        trace::Line(2, " Error scanner", index, " is not open");
        return kScanNotOpen;
    }
    // Sense from an earlier command must not be taken for this one's, so it is cleared before the
    // lost-device check. A command turned away as kScanDeviceLost therefore leaves lastAsc at 0.
    rec->lastAsc = 0;
    // Once set, deviceLost turns away each later command here without touching the device, until a
    // successful open in OpenScannerOnThread clears it.
    if (rec->deviceLost.load()) {
        trace::Entry(1, name);
        trace::Return(1, name, kScanDeviceLost);
        return kScanDeviceLost;
    }

    IScannerTransport* t = TransportFor(type);
    if (!t)
        return kScanNoScanner;
    TransportCall call{index, *rec};

    // Declared outside the branches because it has to span op. It is filled only for the two USB
    // types and left empty for the others.
    CDeviceLockHolder usbLock;
    if (type == kRecordIeee1394) {
        const int hr = t->LockDevice(call, kStillImageLockMs);
        if (hr < 0) {
            trace::Entry(1, name);
            trace::LogHresult("LockDevice failed", static_cast<uint32_t>(hr));
            // Only the low 16 bits of the failure code are kept as sense: 0x800700AA is stored as
            // 0x00AA. The caller gets kScanLockFailed and finds the detail through scanGetLastAsc.
            rec->lastAsc = hr & 0xFFFF;
            rec->deviceLost = true;
            trace::Return(1, name, kScanLockFailed);
            return kScanLockFailed;
        }
    } else if (type == kRecordUsbSti || type == kRecordUsbService) {
        // If the lock is not obtained, op never runs and the holder's own code goes to the caller.
        const int rc = usbLock.Acquire(*m_deviceLock, index, *rec, name);
        if (rc != kScanOk)
            return rc;
    }

    int result;
    try {
        result = op(*t, call);
    } catch (...) {
        // The IEEE 1394 lock has no holder object, so it must be given back by hand before the
        // exception travels on. The unlock result is dropped, since the exception is the failure
        // to report. The USB holder is left to its destructor.
        if (type == kRecordIeee1394)
            t->UnlockDevice(call);
        ReportCommandException(index, name);
        throw;  // ends the command thread's command with 5
    }

    usbLock.Reset();
    if (type == kRecordIeee1394) {
        const int hr = t->UnlockDevice(call);
        // A failed unlock outranks the operation: even if op succeeded, the caller gets
        // kScanUnlockFailed, the sense op left in lastAsc is replaced, and the device counts as
        // lost.
        if (hr < 0) {
            trace::Entry(1, name);
            trace::LogHresult("UnLockDevice failed", static_cast<uint32_t>(hr));
            rec->lastAsc = hr & 0xFFFF;
            rec->deviceLost = true;
            trace::Return(1, name, kScanUnlockFailed);
            return kScanUnlockFailed;
        }
    }
    return result;
}

// Leaves a trace line and an error report entry, and does not throw the exception on; the callers
// do that in their catch blocks. A scanner with index 3 is named "Handle 3" in the report.
// snprintf cuts an overlong name to the buffer, and an unknown index is reported with type 0.
void BasicSTIScanner::ReportCommandException(int index, const char* name) {
    trace::Line(1, " Handle ", index, " Exception in ", name);
    char scannerName[32];
    std::snprintf(scannerName, sizeof scannerName, "Handle %d", index);
    char text[160];
    std::snprintf(text, sizeof text, "Exception in %s", name ? name : "");
    const ScannerRecord* rec = m_table.Find(index);
    WriteErrorReportEntry(scannerName, rec ? rec->type.load() : 0, kReportLibraryError, "", nullptr, 0, text);
}

// Drops the manager without calling EndScan, so code that must end a running scan calls EndScan
// first. Without a manager this does nothing.
void BasicSTIScanner::DeleteProtocolManager() {
    m_pProtocolMgr.reset();
}

// ---------------------------------------------------------------------------
// Opens and closes (command thread)

namespace {

// What an open answers when the build carries no transport for the record's
// type: what the type's own open answers when it finds no device.
int MissingTransportOpenResult(int type) {
    if (type == kRecordScsiSti || type == kRecordIeee1394)
        return kHresultNotImplemented & 0xFFFF;  // the failed device creation's low 16 bits
    return kScanInternalError;                    // "scanner not found" / "cannot connect"
}

}  // namespace

// Works outside Frame, because Frame turns away a scanner that has no device yet. The device lock
// is handed to the transport instead of being taken here. Opens are counted, so two successful
// opens need two closes before the device is let go.
int BasicSTIScanner::OpenScannerOnThread(int index) {
    ScannerRecord* rec = m_table.Find(index);
    if (!rec)
        return kScanUnknownHandle;
    if (rec->openCount.load() == 0)
        trace::Line(2, " BasicSTIScanner::scanOpenScanner(). Opening scanner no. ", index);
    const int type = rec->type.load();
    if (type == kRecordEmpty) {
        trace::Line(1, " BasicSTIScanner. Line : ", 1312);
        return kScanUnknownHandle;
    }
    IScannerTransport* t = TransportFor(type);
    TransportCall call{index, *rec};
    int rc = kScanOk;
    // A further open of a scanner that holds its device reuses it; only the
    // USB scanner service is asked again every time.
    bool reopen = false;
    // USB STI, SCSI and IEEE 1394 records also count as open when they still hold a device without
    // the flag being set. A network record is judged by its flag alone.
    switch (type) {
    case kRecordUsbSti: reopen = rec->openFlag.load() || rec->HasDeviceHandle(); break;
    case kRecordScsiSti:
    case kRecordIeee1394: reopen = rec->openFlag.load() || rec->stiDevice.load() != nullptr; break;
    case kRecordNetwork: reopen = rec->openFlag.load(); break;
    default: break;
    }
    // A reopen does not touch the device and leaves rc at kScanOk, so it takes the success path
    // below: openCount goes from 1 to 2, and deviceLost is cleared.
    if (reopen) {
        trace::Line(3, " BasicSTIScanner::scanOpenScanner().  Re-opened scanner (", t->Name(), ")");
    } else if (t == m_nullTransport.get()) {
        rc = MissingTransportOpenResult(type);
        trace::Line(1, " BasicSTIScanner::scanOpenScanner().  No transport for scanner type ", type, " rc = ", rc);
    } else if (type == kRecordUsbSti) {
        // An exception is reported under the name of the open and thrown on. The state update at
        // the end is then skipped, so the flags and the count keep their former values.
        try {
            rc = t->OpenDevice(call, *m_deviceLock);
        } catch (...) {
            ReportCommandException(index, "OpenUsbScanner()");
            throw;
        }
    } else {
        rc = t->OpenDevice(call, *m_deviceLock);
    }
    // The key is loaded only once the open has succeeded and only for scanners with gigabit
    // properties. The reserve and release commands load it again before they run.
    if (rc == kScanOk && type == kRecordNetwork && GigabitProperties(index) != 0)
        t->LoadReservationKey(call);
    trace::Line(5, " BasicSTIScanner. Line : ", 1331);
    if (rc == kScanOk) {
        // These three change together on success. Clearing deviceLost is what lets Frame accept
        // commands again after a lost connection.
        rec->openFlag = true;
        rec->deviceLost = false;
        ++rec->openCount;
    } else {
        // A failed open leaves openCount alone. If a USB service scanner was open once and a
        // second open fails, the flag is now false while the count is still 1;
        // CloseScannerOnThread has a branch for that state.
        rec->openFlag = false;
        rec->deviceLost = true;
    }
    trace::Line(2, " BasicSTIScanner::scanOpenScanner() Finished. rc =  ", rc);
    return rc;
}

// Undoes one open. The device is closed only when the last open is undone, and the result is
// kScanOk for any known index.
int BasicSTIScanner::CloseScannerOnThread(int index) {
    ScannerRecord* rec = m_table.Find(index);
    if (!rec)
        return kScanUnknownHandle;
    if (!rec->openFlag.load()) {
        // The flag is already down, so only a leftover count is lowered, and never below 0.
        // compare_exchange_weak reloads c when another thread got in first, so the test against 0
        // is made afresh on each round.
        int c = rec->openCount.load();
        while (c > 0 && !rec->openCount.compare_exchange_weak(c, c - 1)) {
        }
        return kScanOk;
    }
    const int left = --rec->openCount;
    if (left == 0)
        trace::Line(2, " BasicSTIScanner::scanCloseScanner(). Closing scanner no. ", index);
    const int type = rec->type.load();
    if ((type == kRecordUsbSti || type == kRecordIeee1394) && rec->deviceLost.load())
        trace::Line(1, " BasicSTIScanner::scanCloseScanner().  closing connection to ", index);
    // Other opens still need the device. After two opens the first close takes the count from 2 to
    // 1 and ends here; the second takes it to 0 and goes on to CloseDevice.
    if (left > 0)
        return kScanOk;
    if (type == kRecordNetwork)
        trace::Line(2, " BasicSTIScanner::scanCloseScanner().  closing connection to ", rec->address, " port ",
                    rec->port);
    // No result of CloseDevice is looked at: the record is marked closed whatever the transport
    // met.
    if (IScannerTransport* t = TransportFor(type))
        t->CloseDevice(TransportCall{index, *rec});
    rec->openFlag = false;
    return kScanOk;
}

// ---------------------------------------------------------------------------
// Per-command operations (command thread)

int BasicSTIScanner::ExecuteCommand(Command& cmd) {
    CommandFields& f = cmd.f;
    const int index = f.m_iScanner;
    uint8_t* data = cmd.data.empty() ? nullptr : cmd.data.data();
    // Both helpers cut the requested length to the buffer the command really has: a request for 96
    // bytes with a buffer of 36 gives a span of 36. An empty buffer gives an empty span, whatever
    // was asked for.
    auto bytes = [&](size_t n) { return std::span<uint8_t>(data, data ? std::min(n, cmd.data.size()) : 0); };
    auto cbytes = [&](size_t n) {
        return std::span<const uint8_t>(data, data ? std::min(n, cmd.data.size()) : 0);
    };

    switch (f.m_iCommand) {
    case CMD_CLOSE_SCANNER:
        return CloseScannerOnThread(index);
    case CMD_GET_NEXT_SCANNER:
        return m_config.listSource->GetNextScanner(m_table, f.m_iScanner, f.m_iIsOpen, f.m_iFirst);
    case CMD_GET_SCANNER_INFO:
        return m_config.listSource->GetScannerInfo(m_table, index, f.m_iInfo1, f.m_iInfo2, f.m_iIsOpen);
    case CMD_INQUIRY:
        return Frame(index, "scanInquiry()",
                     [&](IScannerTransport& t, TransportCall c) { return t.Inquiry(c, bytes(f.m_bAllocLength)); });
    case CMD_INQUIRY_PAGE:
        return Frame(index, "scanInquiryPage()", [&](IScannerTransport& t, TransportCall c) {
            return t.InquiryPage(c, bytes(f.m_bAllocLength), f.m_bPageCode);
        });
    case CMD_OBJECT_POSITION:
        return Frame(index, "scanObjectPosition()", [&](IScannerTransport& t, TransportCall c) {
            // Functions 0 and 1 end a scan in progress, so the manager is stopped and dropped
            // before the position command goes out. With any other function value the manager
            // lives on.
            if (m_pProtocolMgr && (f.m_iPositionFunction == 0 || f.m_iPositionFunction == 1)) {
                m_pProtocolMgr->EndScan();
                DeleteProtocolManager();
            }
            return t.ObjectPosition(c, f.m_iPositionFunction, f.m_iPositionCount);
        });
    case CMD_OPEN_SCANNER:
        return OpenScannerOnThread(index);
    case CMD_READ:
        return ThreadScanRead(cmd);
    case CMD_READ_BUFFER:
        return Frame(index, "scanReadBuffer()", [&](IScannerTransport& t, TransportCall c) {
            return t.ReadBuffer(c, bytes(f.m_iBufferLength), f.m_bBufferMode, f.m_bBufferId, f.m_iBufferOffset);
        });
    case CMD_RECIEVE_DIAGNOSTICS:
        return Frame(index, "scanReceiveDiagnostic()", [&](IScannerTransport& t, TransportCall c) {
            return t.ReceiveDiagnostic(c, bytes(f.m_wLength));
        });
    case CMD_RELEASE_UNIT:
        return Frame(index, "scanReleaseUnit()", [&](IScannerTransport& t, TransportCall c) {
            const bool network = c.record.type.load() == kRecordNetwork;
            // The key has to be in the transport before the release is sent, as it has for the
            // reserve.
            if (network && GigabitProperties(index) != 0)
                t.LoadReservationKey(c);
            const int rc = t.ReleaseUnit(c);
            // The manager and the reserved flag go even if the release failed; the caller still
            // sees the failure in rc.
            if (network) {
                DeleteProtocolManager();
                m_bNetworkUnitReserved = false;
            }
            return rc;
        });
    case CMD_RESERVE_UNIT:
        return Frame(index, "scanReserveUnit()", [&](IScannerTransport& t, TransportCall c) {
            const int type = c.record.type.load();
            if (type == kRecordNetwork && GigabitProperties(index) != 0)
                t.LoadReservationKey(c);
            int rc = t.ReserveUnit(c);
            // USB callers get the sense code itself in place of the general check condition. Frame
            // cleared lastAsc before this command, so the value does not come from an earlier one.
            if ((type == kRecordUsbSti || type == kRecordUsbService) && rc == kScanCheckCondition)
                rc = scanGetLastAsc(index);
            // Only a successful reserve sets the flag. While it is set, scanCloseScanner keeps the
            // protocol manager alive.
            if (type == kRecordNetwork)
                m_bNetworkUnitReserved = rc == kScanOk;
            return rc;
        });
    case CMD_SEND:
        return Frame(index, "scanSend()", [&](IScannerTransport& t, TransportCall c) {
            // These two sends drop the manager without EndScan, before the data goes out. Sends
            // with another type or qualifier leave it in place.
            if (m_pProtocolMgr && f.m_bDataType == 0x80 && (f.m_wQualifier == 1 || f.m_wQualifier == 2))
                DeleteProtocolManager();
            return t.Send(c, cbytes(f.m_iSendLength), f.m_bDataType, f.m_wQualifier);
        });
    case CMD_SET_TILED_THR:
        return Frame(index, "scanSetTiledThr()", [&](IScannerTransport& t, TransportCall c) {
            return t.SetTiledThr(c, cbytes(f.m_wLength));
        });
    case CMD_SCAN:
        return ThreadScan(cmd);
    case CMD_SEND_DIAGNOSTICS:
        return Frame(index, "scanSendDiagnostic()", [&](IScannerTransport& t, TransportCall c) {
            return t.SendDiagnostic(c, cbytes(f.m_wLength));
        });
    case CMD_SET_WINDOW:
        return ThreadSetWindow(cmd);
    case CMD_TEST_UNIT_READY:
        return Frame(index, "scanTestUnitReady()",
                     [&](IScannerTransport& t, TransportCall c) { return t.TestUnitReady(c); });
    case CMD_WRITE_BUFFER:
        return Frame(index, "scanWriteBuffer()", [&](IScannerTransport& t, TransportCall c) {
            return t.WriteBuffer(c, cbytes(f.m_iBufferLength), f.m_bBufferMode, f.m_bBufferId, f.m_iBufferOffset);
        });
    case CMD_TEST_SPEED:
        return ThreadTestSpeed(cmd);
    default:
        // An unknown command touches no device and answers with the result its fields already
        // carry.
        return f.m_ret;
    }
}

// Reads from one of two sources: on a network scanner with a protocol manager, image data and
// properties come from the manager; everything else is read through the transport.
int BasicSTIScanner::ThreadScanRead(Command& cmd) {
    CommandFields& f = cmd.f;
    const int index = f.m_iScanner;
    return Frame(index, "scanRead()", [&](IScannerTransport& t, TransportCall c) {
        // Length is the smaller of the request and the command's buffer. scanRead rejects negative
        // lengths beforehand, as they would become huge values in this cast.
        std::span<uint8_t> buf(cmd.data.data(), std::min<size_t>(static_cast<size_t>(f.m_iReadLength), cmd.data.size()));
        // Cleared first so that a read that fails early reports no bytes. A lease is used just
        // below only if its length equals that of buf; otherwise the bytes go into the command's
        // own buffer.
        f.m_iReceived = 0;
        // The image bytes may go straight into the caller's buffer, for this
        // command only.
        CallerBufferLease* const lease = cmd.lease && cmd.lease->Length() == buf.size() ? &*cmd.lease : nullptr;
        // Takes the caller's buffer away from the transport and the protocol on every way out,
        // exceptions included. Without it either could keep a pointer to memory the caller may
        // free after the command. It is created before the buffer is set, so there is no gap.
        struct LeaseScope {
            IScannerTransport& t;
            IImageDataProtocol* p;
            ~LeaseScope() {
                t.SetCallerBuffer(nullptr);
                if (p)
                    p->SetCallerBuffer(nullptr);
            }
        };
        if (c.record.type.load() == kRecordNetwork && m_pProtocolMgr) {
            int rc;
            bool managed = true;
            // Type 0 with qualifier 0 is the image data, which the manager has been collecting
            // since StartScan.
            if (f.m_bDataType == 0 && f.m_wQualifier == 0) {
                LeaseScope scope{t, m_pProtocolMgr.get()};
                m_pProtocolMgr->SetCallerBuffer(lease);
                rc = m_pProtocolMgr->GetDataFromBuffer(buf.data(), static_cast<int>(buf.size()), f.m_iReceived);
                trace::Line(3, "BasicSTIScanner::ThreadScanRead, m_pProtocolMgr->GetDataFromBuffer(), iRequested: ",
                            f.m_iReadLength, ", iReceived: ", f.m_iReceived, ", ret: ", rc);
            } else if (f.m_bDataType == 0xFF && f.m_wQualifier == 2) {
                // The same type and qualifier that ThreadScan reads from the device right after
                // starting a scan. While a manager exists the manager answers it and the device is
                // not asked.
                rc = m_pProtocolMgr->GetProperties(buf.data(), static_cast<int>(buf.size()), f.m_iReceived);
            } else {
                // Any other type goes on to the transport read at the end; rc is not used in that
                // case.
                managed = false;
                rc = 0;
            }
            if (managed) {
                // A manager error is turned into the form of a device error. If the manager
                // returns 7, lastAsc becomes 7 and the caller gets kScanCheckCondition, then finds
                // the 7 through scanGetLastAsc.
                if (rc != 0) {
                    scanSetLastAsc(index, rc);
                    trace::Line(3, "BasicSTIScanner::ThreadScanRead, scanSetLastAsc, hScanner: ", index, ", ret: ", rc);
                    return kScanCheckCondition;
                }
                return rc;
            }
        }
        // The protocol is not part of this path, so only the transport has a buffer to be cleared.
        LeaseScope scope{t, nullptr};
        t.SetCallerBuffer(lease);
        return t.Read(c, buf, f.m_bDataType, f.m_wQualifier, f.m_iReceived);
    });
}

// For network scanners the order matters: the protocol manager is built before the scan command
// goes out, then the camera bytes are read and handed to it, and only then is it started. Other
// scanner types just get the scan command.
int BasicSTIScanner::ThreadScan(Command& cmd) {
    CommandFields& f = cmd.f;
    const int index = f.m_iScanner;
    return Frame(index, "scanScan()", [&](IScannerTransport& t, TransportCall c) {
        std::span<const uint8_t> list(cmd.data.data(), std::min<size_t>(f.m_bAllocLength, cmd.data.size()));
        if (c.record.type.load() != kRecordNetwork)
            return t.Scan(c, list);

        const uint8_t props = GigabitProperties(index);
        // Bit 0x04 asks for a new protocol manager and bit 0x20 makes it use TCP. Properties 0x24
        // give a manager with tcp set, 0x04 one without it, and with 0x20 alone no new manager is
        // built.
        if (props & 0x04) {
            ImageDataProtocolSetup setup;
            setup.tcp = (props & 0x20) != 0;
            // The speed comes from the last window or speed test, so those commands have to come
            // before the scan for the value to count.
            setup.networkSpeed = m_iNetworkSpeed;
            const int sock = c.record.socket.load();
            bool ok = SocketAddress(sock, true, setup.peerAddress, &setup.peerPort);
            if (!ok)
                trace::Line(1, " getpeername failed  ", errno);
            // The local end is looked up only if the far end was found, and the result goes back
            // into ok for the checks below.
            if (ok && !(ok = SocketAddress(sock, false, setup.localAddress, &setup.localPort)))
                trace::Line(1, " getsockname failed  ", errno);
            // The old manager must be gone before the factory runs, because it holds the
            // image-data port that the new one needs.
            DeleteProtocolManager();
            if (ok && m_config.protocolFactory)
                m_pProtocolMgr = m_config.protocolFactory(setup);
            if (!ok || !m_pProtocolMgr || !m_pProtocolMgr->IsReady()) {
                // Asked before the manager is deleted, since the answer is lost with it. It
                // decides between a network timeout and a general internal error.
                const bool timedOut = m_pProtocolMgr && m_pProtocolMgr->TimedOut();
                DeleteProtocolManager();
                return timedOut ? kScanNetworkTimeout : kScanInternalError;
            }
        }

        const int scanRc = t.Scan(c, list);
        if (!m_pProtocolMgr)
            return scanRc;
        const bool noted = scanRc == kScanCheckCondition;
        // The read that follows may overwrite lastAsc, so the sense of a failed scan is put aside
        // here and restored before returning.
        const int notedAsc = noted ? c.record.lastAsc.load() : 0;
        uint8_t cameras[16] = {};
        int received = 0;
        // Sent even when the scan command failed. The answer is at most 16 bytes, and the received
        // count is clamped to that before the manager uses it.
        const int readRc = t.Read(c, std::span<uint8_t>(cameras, sizeof cameras), 0xFF, 2, received);
        if (readRc == kScanOk)
            m_pProtocolMgr->SetCameraBytes(cameras, std::clamp(received, 0, static_cast<int>(sizeof cameras)));
        // The manager is started whatever the two commands returned. The outcome matters only if
        // both succeeded, and then a failed start becomes kScanInternalError.
        const bool started = m_pProtocolMgr->StartScan();
        // A scan error comes first, then a read error, then a failed start, so the caller sees the
        // earliest cause.
        if (scanRc != kScanOk) {
            if (noted) {
                c.record.lastAsc = notedAsc;
                return kScanCheckCondition;
            }
            return scanRc;
        }
        return (!started && readRc == kScanOk) ? kScanInternalError : readRc;
    });
}

// Fills in the speed bytes before the window goes to the device. They are written into the
// command's own data, which is how the caller gets the chosen speed back. Without speed tests, or
// for other scanner types, the window is sent as it came.
int BasicSTIScanner::ThreadSetWindow(Command& cmd) {
    CommandFields& f = cmd.f;
    const int index = f.m_iScanner;
    return Frame(index, "scanSetWindow()", [&](IScannerTransport& t, TransportCall c) {
        const int length = static_cast<int>(std::min<size_t>(f.m_wLength, cmd.data.size()));
        uint8_t* window = cmd.data.data();
        // The length is tested first, so a short window is never read past its end; it simply
        // counts as having no long descriptor.
        const bool longDescriptor = length > kWindowDescriptorLengthByte &&
                                    window[kWindowDescriptorLengthByte] >= kMinSpeedDescriptor;
        const int v = WindowSpeedValue(window, length);
        // A negative value means that the caller's byte stays. A window too short to hold the
        // position is left alone too: with a length of 20, position 20 is not written.
        auto writeByte = [&](int at, int value) {
            if (value >= 0 && length > at)
                window[at] = static_cast<uint8_t>(value);
        };
        // There is one cache entry for all scanners, so going from scanner 1 to 2 and back
        // measures again each time. A result of 0 never counts as cached and is retried with the
        // next window. For network scanners a negative value does not count either.
        auto cached = [&](bool network) {
            return m_iSpeedCacheScanner == index && (network ? m_iSpeedCache > 0 : m_iSpeedCache != 0);
        };
        IScanSpeedTests* tests = m_config.speedTests.get();
        const int type = c.record.type.load();

        if (tests && type == kRecordUsbSti) {
            // Passed on as a callable, so the slow test runs only if choosing the byte calls for a
            // measured speed.
            auto measure = [&] {
                if (!cached(false)) {
                    m_iSpeedCache = tests->TestUsbStiSpeed(index, 0, false);
                    m_iSpeedCacheScanner = index;
                }
                return m_iSpeedCache & 0xFF;
            };
            writeByte(kWindowSpeedByte, UsbStiSpeedByte(v, longDescriptor, measure).byte);
        } else if (tests && type == kRecordUsbService) {
            // Unlike the USB STI case, the speed is measured before the byte is chosen, whatever
            // value the window asks for.
            if (!cached(false)) {
                m_iSpeedCache = tests->TestUsbServiceSpeed(index, 0, false);
                m_iSpeedCacheScanner = index;
            }
            writeByte(kWindowSpeedByte, UsbServiceSpeedByte(v, m_iSpeedCache & 0xFFFF));
        } else if (tests && type == kRecordNetwork && (GigabitProperties(index) & 0x04)) {
            if (m_config.deleteGbeLog)
                m_config.deleteGbeLog();
            // Cleared first, so a 1 left by the caller or an earlier scan cannot survive; it is
            // set again below only if the outcome asks for full speed.
            writeByte(kWindowFullSpeedByte, 0);
            // A stored speed replaces whatever is cached. The sign is dropped, as a network cache
            // entry must be above 0 to count: a stored -80 becomes 80 and is then passed on as
            // in.cache. 0 means that nothing is stored.
            const int stored = m_config.storedUnitSpeed ? std::abs(m_config.storedUnitSpeed(index)) : 0;
            if (stored != 0) {
                m_iSpeedCache = stored;
                m_iSpeedCacheScanner = index;
            }
            // Forgets the speed of the last window. If neither a measurement nor the outcome sets
            // it again, the next protocol manager is built with 0.
            m_iNetworkSpeed = 0;
            NetworkSpeedInput in;
            in.value = v;
            in.testBeforeScan = m_config.testBeforeScan;
            in.tcp = (GigabitProperties(index) & 0x20) != 0;
            in.cache = cached(true) ? m_iSpeedCache : 0;
            // The measured interface speed is also what the next protocol manager is built with.
            in.measure = [&](int requested) {
                // The manager of the last scan holds the image-data port the
                // test receives on; left alive it takes the test's datagrams
                // and the test ends at speed 0. A new window ends that scan.
                if (m_pProtocolMgr) {
                    trace::Line(1, " The image-data protocol of the last scan ends before the speed test");
                    m_pProtocolMgr->EndScan();
                    DeleteProtocolManager();
                }
                m_iNetworkSpeed = tests->TestNetworkSpeed(index, requested, true);
                return m_iNetworkSpeed;
            };
            // in.measure may run inside this call. It captures locals by reference, so it must not
            // be kept beyond this command.
            const NetworkSpeedOutcome out = NetworkSpeedByte(in);
            if (out.setsNetworkSpeed)
                m_iNetworkSpeed = out.networkSpeed;
            // Only TCP scanners update the cache from the outcome, and only when the value
            // changed. Otherwise the entry may still belong to another scanner.
            if (in.tcp && out.cache != in.cache) {
                m_iSpeedCache = out.cache;
                m_iSpeedCacheScanner = index;
            }
            if (out.fullSpeed)
                writeByte(kWindowFullSpeedByte, 1);
            writeByte(kWindowSpeedByte, out.byte);
        }
        return t.SetWindow(c, std::span<const uint8_t>(window, static_cast<size_t>(length)));
    });
}

// Runs a speed test on request and returns the result in the first four bytes of the command's
// data. It neither reads nor fills the cache that ThreadSetWindow uses. Frame is entered for its
// checks and its lock; the transport itself is not called here.
int BasicSTIScanner::ThreadTestSpeed(Command& cmd) {
    CommandFields& f = cmd.f;
    const int index = f.m_iScanner;
    return Frame(index, "scanSpeedTest()", [&](IScannerTransport&, TransportCall c) {
        // There is no room for the answer, so no test is run and nothing is written.
        if (cmd.data.size() < 4)
            return kScanOk;
        IScanSpeedTests* tests = m_config.speedTests.get();
        int32_t value = 0;
        switch (c.record.type.load()) {
        case kRecordUsbSti: value = tests ? (tests->TestUsbStiSpeed(index, 0, true) & 0xFF) : 0; break;
        case kRecordNetwork:
            if (tests) {
                value = tests->TestNetworkSpeed(index, 110, false);
                // Kept for the next protocol manager as well, unless a window command resets it
                // before the scan.
                m_iNetworkSpeed = value;
            }
            break;
        case kRecordUsbService: value = tests ? (tests->TestUsbServiceSpeed(index, 0, true) & 0xFFFF) : 0; break;
        default: value = 0; break;
        }
        // Copied in the machine's own byte order, and scanSpeedTest copies it back the same way.
        // memcpy avoids any demand on the alignment of the buffer.
        std::memcpy(cmd.data.data(), &value, sizeof value);
        return kScanOk;
    });
}

// ---------------------------------------------------------------------------
// Posting operations

int BasicSTIScanner::scanOpenScanner(int index) {
    // The posting operations share one pattern: fill the fields, name the buffer and its
    // direction, and post. ExecuteCommand then picks the operation by m_iCommand, here
    // OpenScannerOnThread.
    CommandFields f;
    f.m_iCommand = CMD_OPEN_SCANNER;
    f.m_iScanner = index;
    return Post(f, nullptr, 0, DataFlow::None);
}

int BasicSTIScanner::scanCloseScanner(int index) {
    // Held over both steps, so no other holder of this mutex can get in between dropping the
    // manager and posting the close.
    std::lock_guard<std::recursive_mutex> command(m_csCommand);
    // A network unit that is still reserved keeps its manager over the close. It is then dropped
    // by the release, or by a later operation that replaces or ends it.
    if (!m_bNetworkUnitReserved)
        DeleteProtocolManager();
    CommandFields f;
    f.m_iCommand = CMD_CLOSE_SCANNER;
    f.m_iScanner = index;
    return Post(f, nullptr, 0, DataFlow::None);
}

// Walks the scanner list, starting over when first is set. The place in the list is kept in
// m_iScanner, and the answer is read from there and not from out. The lock must therefore cover
// both the post and the reading, or two callers would disturb each other's walk.
int BasicSTIScanner::scanGetNextScanner(int* index, int* isOpen, int first) {
    std::lock_guard<std::recursive_mutex> command(m_csCommand);
    CommandFields f;
    f.m_iCommand = CMD_GET_NEXT_SCANNER;
    f.m_iScanner = m_iScanner;
    f.m_iFirst = first;
    CommandFields out;
    const int rc = Post(f, nullptr, 0, DataFlow::None, &out);
    if (index)
        *index = m_iScanner;
    if (isOpen)
        *isOpen = out.m_iIsOpen;
    return rc;
}

// The three answers are written even when the command failed, so callers check the result before
// using them. Any of the pointers may be null.
int BasicSTIScanner::scanGetScannerInfo(int index, int* info1, int* info2, int* isOpen) {
    CommandFields f;
    f.m_iCommand = CMD_GET_SCANNER_INFO;
    f.m_iScanner = index;
    CommandFields out;
    const int rc = Post(f, nullptr, 0, DataFlow::None, &out);
    if (info1)
        *info1 = out.m_iInfo1;
    if (info2)
        *info2 = out.m_iInfo2;
    if (isOpen)
        *isOpen = out.m_iIsOpen;
    return rc;
}

int BasicSTIScanner::scanTestUnitReady(int index) {
    CommandFields f;
    f.m_iCommand = CMD_TEST_UNIT_READY;
    f.m_iScanner = index;
    return Post(f, nullptr, 0, DataFlow::None);
}

int BasicSTIScanner::scanInquiry(int index, uint8_t* data, int length) {
    CommandFields f;
    f.m_iCommand = CMD_INQUIRY;
    f.m_iScanner = index;
    // One byte holds the length, so the usable range is 0 to 255; 300 would become 44. The posted
    // buffer size is taken from the shortened value, so command and buffer agree.
    f.m_bAllocLength = static_cast<uint8_t>(length);
    return Post(f, data, f.m_bAllocLength, DataFlow::In);
}

int BasicSTIScanner::scanInquiryPage(int index, uint8_t* data, int length, int page) {
    CommandFields f;
    f.m_iCommand = CMD_INQUIRY_PAGE;
    f.m_iScanner = index;
    f.m_bAllocLength = static_cast<uint8_t>(length);
    f.m_bPageCode = static_cast<uint8_t>(page);
    return Post(f, data, f.m_bAllocLength, DataFlow::In);
}

int BasicSTIScanner::scanScan(int index, uint8_t* windowList, int length) {
    CommandFields f;
    f.m_iCommand = CMD_SCAN;
    f.m_iScanner = index;
    f.m_bAllocLength = static_cast<uint8_t>(length);
    return Post(f, windowList, f.m_bAllocLength, DataFlow::Out);
}

// received is set to 0 before anything else, so it is valid even when a negative length is
// refused. Later it is clamped to the range 0 to length, so a caller can use it as a byte count
// without a further check.
int BasicSTIScanner::scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) {
    if (received)
        *received = 0;
    if (length < 0)
        return kScanParameterError;
    CommandFields f;
    f.m_iCommand = CMD_READ;
    f.m_iScanner = index;
    f.m_iReadLength = length;
    f.m_bDataType = static_cast<uint8_t>(dataType);
    f.m_wQualifier = static_cast<uint16_t>(qualifier);
    CommandFields out;
    const int rc = Post(f, data, static_cast<size_t>(length), DataFlow::ImageIn, &out);
    if (received)
        *received = std::clamp(out.m_iReceived, 0, length);
    return rc;
}

int BasicSTIScanner::scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) {
    // A negative length would turn into a huge unsigned one: -1 becomes 4294967295 in the cast
    // below.
    if (length < 0)
        return kScanParameterError;
    CommandFields f;
    f.m_iCommand = CMD_SEND;
    f.m_iScanner = index;
    f.m_iSendLength = static_cast<uint32_t>(length);
    f.m_bDataType = static_cast<uint8_t>(dataType);
    f.m_wQualifier = static_cast<uint16_t>(qualifier);
    return Post(f, data, f.m_iSendLength, DataFlow::Out);
}

int BasicSTIScanner::scanSetWindow(int index, uint8_t* window, int length) {
    CommandFields f;
    f.m_iCommand = CMD_SET_WINDOW;
    f.m_iScanner = index;
    // Two bytes hold the length, so it must stay within 0 to 65535; 65536 would become 0.
    f.m_wLength = static_cast<uint16_t>(length);
    // The window comes back with the speed byte the library chose.
    return Post(f, window, f.m_wLength, DataFlow::InOut);
}

int BasicSTIScanner::scanSetTiledThr(int index, uint8_t* table, int length) {
    CommandFields f;
    f.m_iCommand = CMD_SET_TILED_THR;
    f.m_iScanner = index;
    f.m_wLength = static_cast<uint16_t>(length);
    return Post(f, table, f.m_wLength, DataFlow::Out);
}

int BasicSTIScanner::scanObjectPosition(int index, int function, int count) {
    CommandFields f;
    f.m_iCommand = CMD_OBJECT_POSITION;
    f.m_iScanner = index;
    f.m_iPositionFunction = static_cast<uint32_t>(function);
    f.m_iPositionCount = static_cast<uint32_t>(count);
    return Post(f, nullptr, 0, DataFlow::None);
}

// Here and in scanReadBuffer the length comes last, after mode, buffer id and offset, and not
// straight after the data as in the other calls.
int BasicSTIScanner::scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    if (length < 0)
        return kScanParameterError;
    CommandFields f;
    f.m_iCommand = CMD_WRITE_BUFFER;
    f.m_iScanner = index;
    f.m_bBufferMode = static_cast<uint8_t>(mode);
    f.m_bBufferId = static_cast<uint8_t>(bufferId);
    f.m_iBufferOffset = static_cast<uint32_t>(offset);
    f.m_iBufferLength = static_cast<uint32_t>(length);
    return Post(f, data, f.m_iBufferLength, DataFlow::Out);
}

int BasicSTIScanner::scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    if (length < 0)
        return kScanParameterError;
    CommandFields f;
    f.m_iCommand = CMD_READ_BUFFER;
    f.m_iScanner = index;
    f.m_bBufferMode = static_cast<uint8_t>(mode);
    f.m_bBufferId = static_cast<uint8_t>(bufferId);
    f.m_iBufferOffset = static_cast<uint32_t>(offset);
    f.m_iBufferLength = static_cast<uint32_t>(length);
    return Post(f, data, f.m_iBufferLength, DataFlow::In);
}

int BasicSTIScanner::scanReceiveDiagnostic(int index, uint8_t* data, int length) {
    CommandFields f;
    f.m_iCommand = CMD_RECIEVE_DIAGNOSTICS;
    f.m_iScanner = index;
    // The length field has 16 bits, and the posted size is taken from it, so no more than 65535
    // bytes can be asked for.
    f.m_wLength = static_cast<uint16_t>(length);
    return Post(f, data, f.m_wLength, DataFlow::In);
}

int BasicSTIScanner::scanSendDiagnostic(int index, uint8_t* data, int length) {
    CommandFields f;
    f.m_iCommand = CMD_SEND_DIAGNOSTICS;
    f.m_iScanner = index;
    f.m_wLength = static_cast<uint16_t>(length);
    return Post(f, data, f.m_wLength, DataFlow::Out);
}

int BasicSTIScanner::scanReleaseUnit(int index) {
    CommandFields f;
    f.m_iCommand = CMD_RELEASE_UNIT;
    f.m_iScanner = index;
    return Post(f, nullptr, 0, DataFlow::None);
}

int BasicSTIScanner::scanReserveUnit(int index) {
    CommandFields f;
    f.m_iCommand = CMD_RESERVE_UNIT;
    f.m_iScanner = index;
    return Post(f, nullptr, 0, DataFlow::None);
}

// Returns -1 if the command failed. A result of 0 also comes from a successful command, when the
// scanner type has no test or no speed tests are configured.
int BasicSTIScanner::scanSpeedTest(int index) {
    uint8_t value[4] = {};
    CommandFields f;
    f.m_iCommand = CMD_TEST_SPEED;
    f.m_iScanner = index;
    f.m_wLength = sizeof value;
    if (Post(f, value, sizeof value, DataFlow::InOut) != kScanOk)
        return -1;
    int32_t speed;
    std::memcpy(&speed, value, sizeof speed);
    return speed;
}

// ---------------------------------------------------------------------------
// Operations on the caller's thread

int BasicSTIScanner::scanGetBufferStatus(int index, uint8_t* data, int length) {
    // Null data is accepted only together with length 0. The command is not posted: it enters
    // Frame on the caller's own thread, under the same checks and lock.
    if (length < 0 || (length > 0 && !data))
        return kScanParameterError;
    return Frame(index, "scanGetBufferStatus()", [&](IScannerTransport& t, TransportCall c) {
        // Only the low 16 bits of the length count: 70000 gives a span of 4464 bytes.
        return t.GetBufferStatus(c, std::span<uint8_t>(data, static_cast<size_t>(length & 0xFFFF)));
    });
}

int BasicSTIScanner::scanReadImageData(int index, uint8_t* data, int length, int* received, int value4, int value5) {
    // The type is checked before Frame, so for an unknown index or another type the caller gets
    // the not-implemented code, and lastAsc stays untouched.
    ScannerRecord* rec = m_table.Find(index);
    if (!rec || rec->type.load() != kRecordNetwork)
        return kHresultNotImplemented;
    return Frame(index, "scanReadImageData()", [&](IScannerTransport& t, TransportCall c) {
        return t.ReadImageData(c, data, length, received, value4, value5);
    });
}

// Opens nothing; it reports the stored result of the start. Finding no scanner is a normal outcome
// and is traced at level 2 like success, while other results go to level 1.
int BasicSTIScanner::scanOpenLib() {
    const int rc = m_startResult.load();
    trace::Line((rc == 0 || rc == kScanNoScanner) ? 2 : 1, " BasicSTIScanner::scanOpenLib() ", rc);
    return rc;
}

// Only leaves a trace line. Scanners that are still open stay open; scanClose is the call that
// closes them.
int BasicSTIScanner::scanCloseLib() {
    trace::Line(2, " BasicSTIScanner::scanCloseLib() ", m_startResult.load());
    return kScanOk;
}

int BasicSTIScanner::scanRescanScsiBus() {
    std::lock_guard<std::recursive_mutex> command(m_csCommand);
    trace::Line(2, " BasicSTIScanner::scanRescanScsiBus(). ");
    // All records are checked before any is changed, so a refused rescan leaves the table as it
    // was.
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i) {
        if (m_table[i].stiDevice.load() != nullptr) {
            trace::Line(1, " Rescan failed.");
            return kScanRescanWhileOpen;
        }
    }
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i) {
        m_table[i].connectionBroken = false;
        m_table[i].addressResolved = false;
    }
    // After the rebuild an index may stand for a different scanner, so a speed measured under the
    // old list must not be used again.
    m_iSpeedCacheScanner = 0;
    const int found = m_config.listSource->RebuildScannerList(m_table);
    trace::Line(2, " Rescan finished.");
    return found == 0 ? kScanNoScanner : kScanOk;
}

// An unknown index gives 0, the same as a scanner without an error. The next command through Frame
// clears the value, so it has to be asked for straight after the failure.
int BasicSTIScanner::scanGetLastAsc(int index) {
    ScannerRecord* rec = m_table.Find(index);
    const int value = rec ? rec->lastAsc.load() : 0;
    trace::Line(2, " BasicSTIScanner::scanGetLastAsc(), hScanner: ", index, ", iLastAsc: ", value);
    return value;
}

int BasicSTIScanner::scanSetLastAsc(int index, int sense) {
    if (ScannerRecord* rec = m_table.Find(index))
        rec->lastAsc = sense;
    trace::Line(2, " BasicSTIScanner::scanSetLastAsc(), hScanner: ", index, ", iAsc: ", sense);
    // With level 2 off, the line above is not shown, so a nonzero sense is written at level 1
    // instead. With level 2 on, it would only appear twice.
    if (sense != 0 && !trace::Enabled(2))
        trace::Line(1, " BasicSTIScanner::scanSetLastAsc(), hScanner: ", index, ", iAsc: ", sense);
    return kScanOk;
}

int BasicSTIScanner::scanGetScannerId(int index, int* id) {
    if (id)
        *id = index;
    return kScanOk;
}

// The return value is 1 whether or not a scanner was found, so it says nothing about success; the
// caller has to look at index.
int BasicSTIScanner::scanInit(int* index) {
    trace::Line(2, " BasicSTIScanner::scanInit() ", m_startResult.load());
    scanOpenLib();
    scanGetNextScanner(index, nullptr, 1);
    return 1;
}

int BasicSTIScanner::scanGetNextId(int first) {
    int index = -1;
    if (scanGetNextScanner(&index, nullptr, first) != kScanOk)
        return -1;
    return index;
}

int BasicSTIScanner::scanGetScsiInfo(int index, int* info1, int* info2) {
    return scanGetScannerInfo(index, info1, info2, nullptr);
}

// Only the first record that holds a device is asked. The result is 2 for the two sense values
// tested here and 1 for everything else. If no record holds a device, sense is 0 and the result 1.
int BasicSTIScanner::scanGetError(uint16_t* sense) {
    uint16_t value = 0;
    int rc = 1;
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i) {
        if (m_table[i].HoldsDevice()) {
            value = static_cast<uint16_t>(scanGetLastAsc(i));
            rc = (value == 0x3B09 || value == 0x3B0A) ? 2 : 1;
            break;
        }
    }
    if (sense)
        *sense = value;
    return rc;
}

// Walks the list and closes each scanner found as often as it was opened, since a single close
// only lowers the open count by one.
int BasicSTIScanner::scanClose() {
    int index = 0;
    int isOpen = 0;
    int first = 1;
    while (scanGetNextScanner(&index, &isOpen, first) == kScanOk) {
        first = 0;
        ScannerRecord* rec = m_table.Find(index);
        // Bounded by the open count: a close that keeps the flag must not loop.
        for (int guard = 0; rec && rec->openFlag.load() && guard <= kScannerTableSize * 4; ++guard) {
            if (scanCloseScanner(index) != kScanOk)
                break;
        }
    }
    return kScanOk;
}

// Works out a line length in one of two ways, chosen by kind, and writes it to lineLength. For the
// USB kinds lineLength is also an input. The return value is kScanOk in every case, even if
// nothing was written.
int BasicSTIScanner::scanGetLineLength(uint8_t* data, int length, int* lineLength, int kind) {
    trace::Entry(2, "BasicSTIScanner::scanGetLineLength()");
    if (!lineLength || length < 0) {
        trace::Return(2, "BasicSTIScanner::scanGetLineLength()", 0);
        return kScanOk;
    }
    if (kind == 0 && data) {
        int sum = 0;
        bool ended = false;
        // Adds up the low seven bits of the bytes before a closing 0: 0x83, 0x05, 0x00 gives 3 + 5
        // = 8. The loop also looks at data[length], so the closing 0 may stand there and the
        // buffer must be readable that far. Without a closing 0 the answer is 0.
        for (int i = 0; i <= length; ++i) {
            if (data[i] == 0) {
                ended = true;
                break;
            }
            if (i < length)
                sum += data[i] & 0x7F;
        }
        *lineLength = ended ? sum : 0;
    } else if (kind == kRecordUsbSti || kind == kRecordUsbService) {
        const int a = *lineLength;
        // A line length of 0, or a total below half a line, gives no line count:
        // the line length stays as it is.
        if (a > 0 && length % a != 0) {
            // Rounds to a whole number of lines and spreads the total over them. For length 1000
            // and a = 300 the rest of 100 is below half, so 3 lines of 333. For 1100 the rest of
            // 200 adds a line, so 4 lines of 275. An exact multiple is left alone above.
            const int lines = length / a + ((length % a) > a / 2 ? 1 : 0);
            if (lines > 0)
                *lineLength = length / lines;
        }
    }
    trace::Return(2, "BasicSTIScanner::scanGetLineLength()", 0);
    return kScanOk;
}

int BasicSTIScanner::scanGetHardwareType(int index) {
    ScannerRecord* rec = m_table.Find(index);
    return rec ? rec->type.load() : kRecordEmpty;
}

// Writes the scanner's address and, if there is room, the local address behind it as a second
// terminated string. Returns 1 if this is not a network scanner and 2 if the buffer cannot hold
// the first string.
int BasicSTIScanner::scanGetHostIp(int index, char* buffer, int size) {
    ScannerRecord* rec = m_table.Find(index);
    auto listLock = m_table.ReadLock();
    if (!rec || rec->type.load() != kRecordNetwork)
        return 1;
    const int n = static_cast<int>(strnlen(rec->address, kRecordTextSize - 1));
    if (!buffer || size < n + 1)
        return 2;
    std::memcpy(buffer, rec->address, static_cast<size_t>(n));
    buffer[n] = '\0';
    std::string local;
    // The longest IPv4 text takes 16 bytes with its end mark, so the local address is looked up
    // only if that much fits behind the first string. With n = 12 the size must be at least 29. If
    // it is left out, the result is still kScanOk and the bytes behind the first string stay as
    // they were.
    if (n + 16 < size && SocketAddress(rec->socket.load(), false, local)) {
        const int l = static_cast<int>(local.size());
        if (l + n + 1 < size) {
            std::memcpy(buffer + n + 1, local.c_str(), local.size() + 1);
        }
    }
    return kScanOk;
}

// Gives the same results 1 and 2 as scanGetHostIp, but writes a single string.
int BasicSTIScanner::scanGetHostName(int index, char* buffer, int size) {
    ScannerRecord* rec = m_table.Find(index);
    auto listLock = m_table.ReadLock();
    if (!rec || rec->type.load() != kRecordNetwork)
        return 1;
    const int n = static_cast<int>(strnlen(rec->name, kRecordTextSize - 1));
    if (!buffer || size < n + 1)
        return 2;
    std::memcpy(buffer, rec->name, static_cast<size_t>(n));
    buffer[n] = '\0';
    return kScanOk;
}

// An unknown index or a scanner that is not USB is passed over quietly, and the result is still
// kScanOk.
int BasicSTIScanner::scanUseSafeUSBTransfer(int index, int on) {
    ScannerRecord* rec = m_table.Find(index);
    if (!rec)
        return kScanOk;
    const int type = rec->type.load();
    if (type == kRecordUsbSti || type == kRecordUsbService)
        TransportFor(type)->UseSafeUsbTransfer(TransportCall{index, *rec}, on != 0);
    return kScanOk;
}

// The index is not used: the value goes to the SCSI, USB STI and network transports alike,
// whichever scanner the caller has in mind.
int BasicSTIScanner::SetExpectedBytesPerLine(int, int bytesPerLine) {
    TransportFor(kRecordScsiSti)->SetExpectedBytesPerLine(bytesPerLine);
    TransportFor(kRecordUsbSti)->SetExpectedBytesPerLine(bytesPerLine);
    TransportFor(kRecordNetwork)->SetExpectedBytesPerLine(bytesPerLine);
    return kScanOk;
}

bool BasicSTIScanner::GetPcIpAndMask(int, uint32_t*, uint32_t*) {
    // The network helpers' lookup of the local address and mask is not part of
    // this build; no record can answer it yet.
    return false;
}

// Any nonzero value turns on the reservation key handling for this index; the single bits matter
// for the protocol manager and the network speed choice. An index beyond the table is ignored.
void BasicSTIScanner::SetGigabitProperties(unsigned index, uint8_t properties) {
    if (index < kGigabitEntries)
        m_gigabit[index] = properties;
}

bool BasicSTIScanner::HasNoOfSTIscannersChanged() {
    return m_config.listSource->HasNoOfStiScannersChanged(m_table);
}

// The gigabit properties have to be set before the key, because an index whose properties are
// still 0 is ignored. The key goes to the transport of the scanner's type and not into the record.
void BasicSTIScanner::SetVedEruruReservationKey(unsigned index, const uint8_t* key) {
    if (index >= kGigabitEntries || m_gigabit[index].load() == 0)
        return;
    ScannerRecord* rec = m_table.Find(static_cast<int>(index));
    const int type = rec ? rec->type.load() : kRecordEmpty;
    if (type == kRecordUsbSti || type == kRecordUsbService || type == kRecordNetwork)
        TransportFor(type)->SetReservationKey(key);
}

// Answers true whenever the question cannot be settled: unknown index, another scanner type, no
// gigabit properties, a failed read or a short answer. False needs a full answer with bytes 44 to
// 49 all 0.
bool BasicSTIScanner::IsReservedByKey(int index) {
    ScannerRecord* rec = m_table.Find(index);
    if (!rec || rec->type.load() != kRecordNetwork || index >= kGigabitEntries || GigabitProperties(index) == 0)
        return true;
    uint8_t status[255] = {};
    int received = 0;
    // Byte 49 is the last one examined, so at least 50 bytes must have arrived. This data type is
    // not one the protocol manager answers, so the read goes to the device even during a scan.
    if (scanRead(index, status, sizeof status, 0x80, 0, &received) != kScanOk || received < 50)
        return true;
    for (int i = 44; i <= 49; ++i)
        if (status[i] != 0)
            return true;
    return false;
}

bool BasicSTIScanner::IsScannerUsb3Connected(int index) {
    if (index < 0 || index >= kLastScannerIndex)
        return false;
    if (m_table[index].type.load() != kRecordUsbService)
        return false;
    // The answer comes from the shared transport, which is not told the index, so it is the same
    // for any USB service scanner.
    IScannerTransport* t = TransportFor(kRecordUsbService);
    return t && t->IsUsb3Connected();
}

// Where there is no USB service connection to describe, the text is a single space and not an
// empty string.
std::string BasicSTIScanner::GetUsbServiceConnectionText(int index) {
    if (index < 0 || index >= kLastScannerIndex || m_table[index].type.load() != kRecordUsbService)
        return " ";
    IScannerTransport* t = TransportFor(kRecordUsbService);
    return t ? t->ConnectionText() : " ";
}

bool BasicSTIScanner::IsAutoConfigured(int index) {
    if (index < 0 || index >= kLastScannerIndex)
        return false;
    return m_table[index].autoFound.load();
}

}  // namespace qln::lowlevel
