// Construction, the command thread and command posting.
#include "scanner/basic_sti_scanner.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/reservation_storage.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "scanner/scanner_results.h"
#include "scanner_trace.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel {

namespace trace = scannertrace;

BasicSTIScanner::BasicSTIScanner() : BasicSTIScanner(BasicSTIScannerConfig{}) {}

BasicSTIScanner::BasicSTIScanner(BasicSTIScannerConfig config)
    : m_config(std::move(config)), m_commandWaitMs(m_config.commandWaitMs) {
    Construct();
}

// The order matters. The null transport must exist before TransportFor can fall back to it, the
// device lock before a callback dereferences it, and the list source must be attached before the
// command thread starts, because that thread rebuilds the scanner list first.
void BasicSTIScanner::Construct() {
    m_nullTransport = std::make_unique<CNullTransport>();
    if (!m_config.listSource)
        m_config.listSource = std::make_unique<CNullScannerListSource>();
    // An owner slot from the configuration wins. Otherwise one is built over the reservation
    // storage if that is present, and with neither the device lock gets a null slot.
    IDeviceLockOwnerSlot* slot = m_config.ownerSlot;
    if (!slot && g_pReservationStorage && g_pReservationStorage->IsPresent()) {
        m_storageSlot = std::make_unique<CStorageOwnerSlot>(*g_pReservationStorage);
        slot = m_storageSlot.get();
    }

    m_iSpeedCache = 0;
    m_iSpeedCacheScanner = 0;
    m_iScanner = 99;
    m_table[99].recovering = false;
    m_pProtocolMgr.reset();
    m_bNetworkUnitReserved = false;
    m_iNetworkSpeed = 110;
    // A negative testBeforeScan carries the default network speed: -100 gives 100 here. Zero or a
    // positive value leaves the 110 set above.
    if (m_config.testBeforeScan < 0) {
        m_iNetworkSpeed = -m_config.testBeforeScan;
        trace::Line(1, " Default Ethernet speed is ", m_iNetworkSpeed);
    }

    m_deviceLock = std::make_unique<CDeviceLock>(slot, m_config.deviceLockTimeoutMs);

    ScannerListContext context;
    // The record type is set before the open and stays set whatever the open returns, so a list
    // source that gets a failure has to deal with the type itself.
    context.probeUsbService = [this](int index, ScannerRecord& record) {
        record.type = kRecordUsbService;
        return TransportFor(kRecordUsbService)->OpenDevice(TransportCall{index, record}, *m_deviceLock);
    };
    context.releaseDevice = [this](int index, ScannerRecord& record) {
        if (IScannerTransport* t = TransportFor(record.type.load()))
            t->CloseDevice(TransportCall{index, record});
    };
    context.openScanner = [this](int index) { return scanOpenScanner(index); };
    context.listRebuilt = [this] { m_iSpeedCacheScanner = 0; };
    // For a record type without a transport, the three outputs are left untouched.
    context.scannerInfo = [this](int index, ScannerRecord& record, int& info1, int& info2, int& isOpen) {
        IScannerTransport* t = TransportFor(record.type.load());
        return t ? t->GetScannerInfo(TransportCall{index, record}, info1, info2, isOpen) : kHresultNotImplemented;
    };
    m_config.listSource->Attach(context);

    // A failed thread creation has already stored its own error in m_startResult. Only a value
    // still at 0, as during an unfinished start-up, is turned into the time-out; a start-up that
    // ends later overwrites it with its list result.
    if (!EnsureThread() && m_startResult.load() == 0)
        m_startResult = kScanThreadTimeout;
}

BasicSTIScanner::~BasicSTIScanner() {
    {
        // Holding the posting lock keeps other threads from posting while the object goes down.
        std::lock_guard<std::recursive_mutex> command(m_csCommand);
        bool ended;
        {
            // The kill flag is set under m_mx, so the thread cannot miss it between testing its
            // wait condition and going to sleep.
            std::unique_lock<std::mutex> lock(m_mx);
            m_kill = true;
            lock.unlock();
            m_threadCv.notify_all();
            m_cv.notify_all();
            lock.lock();
            // A command that is still in a transport call is waited for: the
            // thread uses the transports and the table, which die with this
            // object. The wait has the bound of a command's wait; after it the
            // transports end their transfers, so the join below is short.
            ended = WaitBounded(lock, m_commandWaitMs, [&] { return !ThreadAlive(); });
        }
        if (!ended) {
            trace::Line(1, " BasicSTIScanner::~BasicSTIScanner().  Command thread still busy, transfers aborted");
            for (IScannerTransport* t : {m_config.usbSti.get(), m_config.usbService.get(), m_config.scsiSti.get(),
                                         m_config.ethernet.get()})
                if (t)
                    t->AbortIo();
        }
        // An ended thread also has to be joined: destroying a std::thread that is still joinable
        // terminates the process.
        if (m_thread.joinable())
            m_thread.join();
    }
    // Done after the join, when the command thread can no longer be using the device lock.
    m_deviceLock->ReleaseIfOwnedByProcess();
    m_pProtocolMgr.reset();
}

// Null means a type outside the five connection types, such as an empty record. A known type whose
// transport was not configured gets the null transport, so callers passing a fixed known type need
// no null check.
IScannerTransport* BasicSTIScanner::TransportFor(int type) {
    IScannerTransport* t = nullptr;
    switch (type) {
    case kRecordUsbSti: t = m_config.usbSti.get(); break;
    case kRecordScsiSti:
    case kRecordIeee1394: t = m_config.scsiSti.get(); break;
    case kRecordNetwork: t = m_config.ethernet.get(); break;
    case kRecordUsbService: t = m_config.usbService.get(); break;
    default: return nullptr;
    }
    return t ? t : m_nullTransport.get();
}

uint8_t BasicSTIScanner::GigabitProperties(int index) const {
    if (index < 0 || index >= kGigabitEntries)
        return 0;
    return m_gigabit[static_cast<size_t>(index)].load();
}

// ---------------------------------------------------------------------------
// Command thread

template <class Pred>
bool BasicSTIScanner::WaitBounded(std::unique_lock<std::mutex>& lock, uint32_t boundMs, Pred pred) {
    // The caller holds `lock`, and the predicate is evaluated under it. The predicate is tested
    // before the clock, so a condition that became true at the last moment still counts as
    // success, and a bound of 0 means one test without sleeping. An infinite bound relies on
    // notifications alone. With 2500 ms left on a real clock, one sleep lasts at most 1000 ms
    // before both are looked at again.
    if (boundMs == plat::kInfinite) {
        m_cv.wait(lock, pred);
        return true;
    }
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t deadline = clock.NowMs() + boundMs;
    while (!pred()) {
        const uint64_t now = clock.NowMs();
        if (now >= deadline)
            return false;
        // Under a manual clock time moves only when a test moves it, so look
        // at it often; otherwise sleep until the deadline (or a notification).
        auto slice = clock.IsManual() ? std::chrono::milliseconds(1)
                                      : std::chrono::milliseconds(std::min<uint64_t>(deadline - now, 1000));
        m_cv.wait_for(lock, slice);
    }
    return true;
}

// The exit code is the sign of life. It is set to "still active" before the thread is created, so
// start-up counts as alive, and it changes just before the thread function returns, so a join may
// still be needed after this turns false.
bool BasicSTIScanner::ThreadAlive() const {
    return m_threadExitCode.load() == plat::kStillActive;
}

// Call this only when the previous thread has ended or is about to, since the join has no time
// limit. Whatever the old thread left in the command slot is dropped.
void BasicSTIScanner::StartCommandThread() {
    if (m_thread.joinable())
        m_thread.join();  // it has ended (exception path or kill)
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_threadReady = false;
        m_kill = false;
        m_current.reset();
        m_busy = false;
        generation = ++m_generation;
    }
    // This must come before the thread is created. Set afterwards, it could overwrite the exit
    // code of a thread that had already ended, and the object would wait for a dead thread.
    m_threadExitCode = plat::kStillActive;
    try {
        m_thread = std::thread(&BasicSTIScanner::CommandThreadProc, this, generation);
    } catch (const std::system_error& e) {
        // Any value other than "still active" makes ThreadAlive false again, which is how
        // EnsureThread notices the failure.
        m_threadExitCode = 0;
        trace::Line(1, " Could not create worker thread (error code: ", e.code().value(), ")");
        m_startResult = HresultFromError(e.code().value());
    }
}

// Starts the thread when none runs and waits (bounded) for its start-up.
// False when it could not be started or did not get ready in time.
bool BasicSTIScanner::EnsureThread() {
    if (ThreadAlive() && m_thread.joinable())
        return true;
    StartCommandThread();
    if (!ThreadAlive())
        return false;
    std::unique_lock<std::mutex> lock(m_mx);
    // A thread that dies during start-up ends this wait early instead of using up the bound. The
    // result is then true as well, which is why PostOnce tests ThreadAlive again before it hands
    // over a command.
    return WaitBounded(lock, m_config.startupWaitMs, [&] { return m_threadReady || !ThreadAlive(); });
}

void BasicSTIScanner::CommandThreadProc(uint64_t) {
    m_threadId = plat::CurrentThreadId();
    // Declared outside the try block so that the handler can finish the command that threw. The
    // shared pointer also keeps the command and its buffers alive when the poster has timed out
    // and left.
    std::shared_ptr<Command> cmd;
    try {
        InitializeOnCommandThread();
        {
            std::lock_guard<std::mutex> lock(m_mx);
            m_threadReady = true;
        }
        m_cv.notify_all();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mx);
                // A busy slot is not taken: PostOnce sets m_busy while it runs a command on the
                // caller's thread, and this condition keeps the command thread from running the
                // same command a second time.
                m_threadCv.wait(lock, [&] { return m_kill || (m_current && !m_busy); });
                // A posted command goes before the kill flag, so it is still executed and the
                // thread ends on the next turn.
                if (m_current && !m_busy) {
                    cmd = m_current;
                    m_busy = true;
                } else {
                    // Devices are closed without m_mx, so threads that need the mutex are not held
                    // up by device work. The exit code is then changed under the mutex, so a
                    // waiter in WaitBounded sees it or gets the notification.
                    lock.unlock();
                    trace::Line(1, " BasicSTIScannerProc ended by CMD_KILL");
                    ShutdownOnCommandThread();
                    lock.lock();
                    m_threadId = 0;
                    m_threadExitCode = 0;
                    lock.unlock();
                    m_cv.notify_all();
                    return;
                }
            }
            ExecuteOnThread(*cmd);
            {
                // The done flag and the release of the slot change under one lock, so a poster
                // sees either a running command or a finished one with the slot free.
                std::lock_guard<std::mutex> lock(m_mx);
                cmd->done = true;
                m_current.reset();
                m_busy = false;
            }
            m_cv.notify_all();
            // Dropping the reference here keeps a later exception in the loop from being charged
            // to a command that has already ended.
            cmd.reset();
        }
    } catch (...) {
        ExceptionPath(cmd.get());
    }
}

// Last act of a thread that caught an exception, either in a command or, with `cmd` null, outside
// one. The command is marked done with the exception result, so PostOnce reports success and the
// caller finds the failure in m_ret. The changed exit code makes the next post start a new thread.
void BasicSTIScanner::ExceptionPath(Command* cmd) {
    if (cmd) {
        char hex[64];
        std::snprintf(hex, sizeof hex, " - Type 0x%x - Qual 0x%x", cmd->f.m_bDataType, cmd->f.m_wQualifier);
        trace::Line(1, " BasicSTIScannerProc exception in command ", cmd->f.m_iCommand, hex);
    } else {
        trace::Line(1, " BasicSTIScannerProc exception in command ", 0, " - Type 0x0 - Qual 0x0");
    }
    // The exception may have left an operation before it released the device lock, and this thread
    // runs no further command that could give it back.
    m_deviceLock->ReleaseIfOwnedByProcess();
    {
        std::lock_guard<std::mutex> lock(m_mx);
        if (cmd) {
            cmd->f.m_ret = kScanCommandException;
            cmd->done = true;
        }
        m_current.reset();
        m_busy = false;
        // Ends the wait in EnsureThread when the exception came from start-up.
        m_threadReady = true;
        m_threadId = 0;
        m_threadExitCode = kScanCommandException;
    }
    m_cv.notify_all();
}

// Runs at every start of the thread, so the scanner list is also rebuilt when a thread is started
// again after an exception.
void BasicSTIScanner::InitializeOnCommandThread() {
    trace::Line(2, " Enter BasicSTIScanner::BasicSTIScanner() ", static_cast<const void*>(this));
    m_startResult = 0;
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i) {
        m_table[i].connectionBroken = false;
        m_table[i].addressResolved = false;
    }
    // A measured speed does not survive a new list.
    m_iSpeedCacheScanner = 0;
    const int found = m_config.listSource->RebuildScannerList(m_table);
    trace::Line(2, " Leaving BasicSTIScanner::BasicSTIScanner(). Line ", 920);
    // Finding no scanner is recorded as the start result but does not stop the thread, which goes
    // on to serve commands.
    m_startResult = found > 0 ? kScanOk : kScanNoScanner;
}

// Only records that still hold a still-image device are closed and reset; the others are skipped.
void BasicSTIScanner::ShutdownOnCommandThread() {
    trace::Line(2, " Enter BasicSTIScanner::~BasicSTIScanner(). ");
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i) {
        ScannerRecord& r = m_table[i];
        if (r.stiDevice.load() == nullptr)
            continue;
        // The close has to come before the type is cleared, because the type selects the
        // transport.
        if (IScannerTransport* t = TransportFor(r.type.load()))
            t->CloseDevice(TransportCall{i, r});
        r.type = kRecordEmpty;
        r.lastAsc = 0;
        r.stiDevice = nullptr;
        r.openFlag = false;
        r.deviceLost = false;
        r.recovering = false;
        r.connectionBroken = false;
        r.addressResolved = false;
        r.openCount = 0;
    }
    trace::Line(2, " BasicSTIScanner::~BasicSTIScanner() finished. ");
}

// Steps of the thread around one command: reopen after a bad scanner, execute,
// close the connections of a scanner that went bad.
void BasicSTIScanner::ExecuteOnThread(Command& cmd) {
    // m_numOpenBeforeBadScannerClose counts the opens still owed to the scanner in
    // m_iBadScannerIndex. With three opens closed after a loss, the count is 3. The next command
    // opens once (2), then the loop below opens twice more (1, 0), and the command runs with three
    // connections again. PostOnce may also call this on the caller's thread, but not while opens
    // are owed.
    CommandFields& f = cmd.f;
    const int index = f.m_iScanner;
    ScannerRecord* rec = m_table.Find(index);
    const uint32_t code = f.m_iCommand;

    if (m_numOpenBeforeBadScannerClose != 0 && m_iBadScannerIndex == index && code != CMD_CLOSE_SCANNER &&
        code != CMD_KILL && rec) {
        // The handle stays valid: a scanner that cannot be opened again has
        // lost its connection.
        int result = kScanConnectionLost;
        // A network scanner is opened again only if its connection is not marked broken and it
        // answers a ping. The lost flag and last ASC are cleared before that open. In the other
        // cases the result stays "connection lost".
        if (rec->type.load() == kRecordNetwork) {
            if (!rec->connectionBroken.load()) {
                IScannerTransport* t = TransportFor(kRecordNetwork);
                if (t->PingScanner(TransportCall{index, *rec}, kBadScannerPingMs)) {
                    rec->deviceLost = false;
                    scanSetLastAsc(index, 0);
                    result = OpenScannerOnThread(index);
                }
            }
        } else {
            result = OpenScannerOnThread(index);
        }
        if (result != 0) {
            trace::Line(2, " g_numOpenBeforeBadScannerClose is now ", m_numOpenBeforeBadScannerClose.load(),
                        "  cmd=", code);
            // The command is not executed, and the count is kept, so the next command for this
            // scanner tries the reopen again.
            f.m_ret = result;
            return;
        }
        trace::Line(1, " Opened a connection to scanner ", index, " Line : ", 3874);
        --m_numOpenBeforeBadScannerClose;
        while (m_numOpenBeforeBadScannerClose != 0) {
            --m_numOpenBeforeBadScannerClose;
            if (OpenScannerOnThread(index) != 0)
                break;
            trace::Line(1, " Opened a connection to scanner ", index, " Line : ", 3882);
        }
    }

    if (code <= CMD_TEST_SPEED)
        f.m_ret = ExecuteCommand(cmd);

    // The caller closes a connection that the thread had already closed after the loss, so one
    // open fewer is owed.
    if (code == CMD_CLOSE_SCANNER && m_numOpenBeforeBadScannerClose != 0 && m_iBadScannerIndex == index) {
        trace::Line(1, " Closing one connection to scanner ", index, " Line : ", 3922);
        --m_numOpenBeforeBadScannerClose;
    }
    // While opens are owed, the closing step below is skipped; it would add to the count and could
    // replace the index of the scanner it belongs to.
    if (m_numOpenBeforeBadScannerClose != 0)
        return;

    if (code != CMD_GET_NEXT_SCANNER && rec && rec->deviceLost.load()) {
        m_iBadScannerIndex = index;
        trace::Line(1, " Closing all connections to scanner ", index, " Line : ", 3980);
        // The open count bounds the loop: a record whose close keeps its open
        // flag must not keep the thread here for ever.
        while (rec->openFlag.load() && rec->openCount.load() > 0) {
            ++m_numOpenBeforeBadScannerClose;
            CloseScannerOnThread(index);
            // With the flag cleared, the next command for a network scanner reaches the ping above
            // instead of failing at once.
            rec->connectionBroken = false;
        }
        trace::Line(1, " Closed ", m_numOpenBeforeBadScannerClose.load(), " connections to scanner ");
    }
}

// ---------------------------------------------------------------------------
// Posting

int BasicSTIScanner::Post(CommandFields fields, uint8_t* callerData, size_t dataLength, DataFlow flow,
                          CommandFields* out) {
    // Held until the results are copied, so one command at a time is posted per object. The mutex
    // is recursive, so a thread that already holds it can post again.
    std::lock_guard<std::recursive_mutex> command(m_csCommand);
    auto cmd = std::make_shared<Command>();
    cmd->f = fields;
    if (flow != DataFlow::None && dataLength > 0) {
        if (!callerData)
            return kScanParameterError;
        if (flow == DataFlow::ImageIn) {
            // A reused buffer: no allocation and no page faults per read.
            cmd->data.swap(m_spareImageBuffer);
            if (cmd->data.capacity() < dataLength)
                cmd->data = CommandBuffer{};  // grows without copying old image bytes
        }
        cmd->data.resize(dataLength);
        if (flow == DataFlow::ImageIn)
            cmd->lease.emplace(callerData, dataLength);
        // An In buffer starts as zeros because all of it is copied back later, including bytes the
        // command did not fill. An image buffer is not cleared; only the received bytes are copied
        // from it.
        if (flow == DataFlow::Out || flow == DataFlow::InOut)
            std::memcpy(cmd->data.data(), callerData, dataLength);
        else if (flow == DataFlow::In)
            std::memset(cmd->data.data(), 0, dataLength);
    }
    const int rc = sendCommandToThreadAndWait(cmd);
    bool done;
    {
        // The done flag, not rc, decides whether there are results: a command that finished late
        // returns a time-out and still has its data delivered.
        std::lock_guard<std::mutex> lock(m_mx);
        done = cmd->done;
    }
    // Whatever happened, the thread writes nothing into the caller's buffer
    // from here on; bytes not handed out are cleared.
    const size_t imageGot = (done && flow == DataFlow::ImageIn && dataLength > 0)
                                ? static_cast<size_t>(std::clamp(cmd->f.m_iReceived, 0, static_cast<int>(dataLength)))
                                : 0;
    // The lease is ended for an unfinished command too, with a count of 0. The count is clamped to
    // the buffer: with a length of 4096, a reported 5000 becomes 4096 and -1 becomes 0.
    const bool inPlace = cmd->lease && cmd->lease->End(imageGot);
    // For a command that is not done, the thread may still be writing to its buffer, so nothing is
    // copied and the buffer is not kept as the spare.
    if (done) {
        if ((flow == DataFlow::In || flow == DataFlow::InOut) && dataLength > 0)
            std::memcpy(callerData, cmd->data.data(), dataLength);
        if (flow == DataFlow::ImageIn && dataLength > 0) {
            if (!inPlace)
                std::memcpy(callerData, cmd->data.data(), imageGot);
            // The thread is done with it: kept for the next image read.
            if (cmd->data.capacity() >= m_spareImageBuffer.capacity())
                m_spareImageBuffer.swap(cmd->data);
        }
        if (out)
            *out = cmd->f;
        if (cmd->f.m_iCommand == CMD_GET_NEXT_SCANNER)
            m_iScanner = cmd->f.m_iScanner;
    }
    return rc;
}

// The transport that runs a data command on the posting thread: a network
// scanner's READ, SEND, READ BUFFER or WRITE BUFFER over the command channel
// (the exchanges of every scan, image reads above all), when its transport
// bounds the transfers by the caller's deadline. Null: the thread runs it.
IScannerTransport* BasicSTIScanner::CallerRunTransport(const Command& cmd) {
    const uint32_t code = cmd.f.m_iCommand;
    if (code != CMD_READ && code != CMD_SEND && code != CMD_READ_BUFFER && code != CMD_WRITE_BUFFER)
        return nullptr;
    const ScannerRecord* rec = m_table.Find(cmd.f.m_iScanner);
    // Opens that are still owed must be restored by the command thread, so they rule out the
    // caller's thread, as does an existing protocol manager.
    if (!rec || rec->type.load() != kRecordNetwork || m_pProtocolMgr || m_numOpenBeforeBadScannerClose != 0)
        return nullptr;
    IScannerTransport* t = TransportFor(kRecordNetwork);
    // Setting the deadline to 0 (none) doubles as the question whether the transport takes
    // deadlines at all; the interface's default answers false.
    return t && t->SetCallDeadline(0) ? t : nullptr;
}

// Hands the command to the thread and waits for its end, both within the
// command wait bound. 0 when done; -1003 when the thread did not take or end it
// in time; -1004 when the thread ended without finishing it.
int BasicSTIScanner::PostOnce(const std::shared_ptr<Command>& cmd, uint64_t& startTick) {
    std::unique_lock<std::mutex> lock(m_mx);
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.NowMs();
    const uint32_t bound = m_commandWaitMs;
    // Both waits share one bound: with 30000 ms, 12000 ms spent waiting for the slot leave 18000
    // ms for the command. Returning 0 once the bound is used up avoids an unsigned wrap-around.
    auto remaining = [&]() -> uint32_t {
        if (bound == plat::kInfinite)
            return plat::kInfinite;
        const uint64_t used = clock.NowMs() - start;
        return used >= bound ? 0 : static_cast<uint32_t>(bound - used);
    };

    // A command that timed out earlier may still be in its transport call.
    if (!WaitBounded(lock, remaining(), [&] { return !m_current || !ThreadAlive(); })) {
        trace::Line(1, " BasicSTIScanner::sendCommandToThreadAndWait().  Command thread still busy, ",
                    CommandName(cmd->f.m_iCommand), "(", cmd->f.m_iCommand, ") not sent");
        return kScanThreadTimeout;
    }
    if (!ThreadAlive())
        return kScanThreadUnusable;

    // Needed because the same command object can be posted a second time for a retry.
    cmd->done = false;
    m_current = cmd;
    startTick = clock.NowMs();
    if (IScannerTransport* own = CallerRunTransport(*cmd)) {
        // The thread is idle and, the posting lock held, stays so: the command
        // runs here, saving the two thread hand-overs (each a wake-up that
        // may wait for a processor) per exchange. The slot stays taken meanwhile.
        m_busy = true;
        const uint32_t left = remaining();
        lock.unlock();
        trace::Line(1, " sendAndWait ", CommandName(cmd->f.m_iCommand), "(", cmd->f.m_iCommand, ") on the caller");
        own->SetCallDeadline(left == plat::kInfinite ? 0 : clock.NowMs() + left);
        bool thrown = false;
        // The exception must not reach the caller. The command gets the same result as in
        // ExceptionPath, but the command thread was not involved and stays alive.
        try {
            ExecuteOnThread(*cmd);
        } catch (...) {
            thrown = true;
        }
        // Cleared after an exception too, so that later calls on this transport do not inherit an
        // expired deadline.
        own->SetCallDeadline(0);
        if (thrown) {
            char hex[64];
            std::snprintf(hex, sizeof hex, " - Type 0x%x - Qual 0x%x", cmd->f.m_bDataType, cmd->f.m_wQualifier);
            trace::Line(1, " BasicSTIScannerProc exception in command ", cmd->f.m_iCommand, hex);
            m_deviceLock->ReleaseIfOwnedByProcess();
            cmd->f.m_ret = kScanCommandException;
        }
        lock.lock();
        cmd->done = true;
        m_current.reset();
        m_busy = false;
        // The command has run, but past its bound, so the caller gets the time-out result as it
        // would from the command thread. An infinite bound does not count as late.
        const bool late = remaining() == 0;
        lock.unlock();
        m_cv.notify_all();
        lock.lock();
        if (late) {
            trace::Line(1, " sendAndWait timed out ", CommandName(cmd->f.m_iCommand), "(", cmd->f.m_iCommand,
                        ") t=", clock.NowMs() - startTick);
            return kScanThreadTimeout;
        }
        return kScanOk;
    }
    lock.unlock();
    m_threadCv.notify_one();
    trace::Line(1, " sendAndWait ", CommandName(cmd->f.m_iCommand), "(", cmd->f.m_iCommand, ")");
    lock.lock();

    // On a time-out the command stays in the slot. The thread finishes it later, and the next post
    // waits for that at the top of this method.
    if (!WaitBounded(lock, remaining(), [&] { return cmd->done || !ThreadAlive(); })) {
        trace::Line(1, " sendAndWait timed out ", CommandName(cmd->f.m_iCommand), "(", cmd->f.m_iCommand,
                    ") t=", clock.NowMs() - startTick);
        return kScanThreadTimeout;
    }
    // The done flag is tested first because a command that threw is finished although its thread
    // has ended.
    return cmd->done ? kScanOk : kScanThreadUnusable;
}

int BasicSTIScanner::sendCommandToThreadAndWait(const std::shared_ptr<Command>& cmd) {
    CommandFields& f = cmd->f;
    const uint32_t code = f.m_iCommand;

    if (!ThreadAlive()) {
        trace::Line(1, " BasicSTIScanner::sendCommandToThreadAndWait().  Command thread has died. Exitcode= ",
                    m_threadExitCode.load(), " LastError= ", 0, " Line : ", 3712);
        // A thread that is alive but not ready in time gives the time-out; one that could not be
        // started gives "unusable".
        if (!EnsureThread())
            return ThreadAlive() ? kScanThreadTimeout : kScanThreadUnusable;
    }

    ScannerRecord* rec = m_table.Find(f.m_iScanner);
    // A pending recovery runs on the posting thread before the command is sent. m_bRecovering
    // keeps commands posted during the recovery from starting another one. The command is posted
    // whatever the recovery returns.
    if (code != CMD_GET_NEXT_SCANNER && rec && rec->recovering.load() && !m_bRecovering) {
        m_bRecovering = true;
        m_config.listSource->RecoverScannerList(m_table, f.m_iScanner);
        m_bRecovering = false;
    }

    uint64_t startTick = 0;
    int rc = PostOnce(cmd, startTick);
    if (rc != kScanOk)
        return rc;

    if (code != CMD_GET_NEXT_SCANNER && rec && rec->deviceLost.load()) {
        // A network scanner lost through an unusable status reply gets one more try. If
        // ExecuteOnThread closed its connections after the first attempt, the second begins with
        // the ping and the reopen. Its result stands, with no third try.
        if (f.m_ret == kScanCheckCondition && rec->type.load() == kRecordNetwork &&
            rec->lastAsc.load() == ASC_INCORRECT_STATUS) {
            rc = PostOnce(cmd, startTick);
            return rc == kScanOk ? f.m_ret : rc;
        }
    } else if (rec && (f.m_ret == kScanCommandException || rec->recovering.load()) &&
               (rec->type.load() == kRecordUsbSti || rec->type.load() == kRecordUsbService) && !m_bRecovering &&
               rec->openCount.load() > 0) {
        m_bRecovering = true;
        // An open USB scanner is looked for again after an exception or when its record asks for
        // recovery. If that fails, the command is not repeated.
        if (m_config.listSource->RecoverScannerList(m_table, f.m_iScanner) != 0) {
            m_bRecovering = false;
            return kScanConnectionLost;
        }
        // The recursion also restarts a command thread that ended with the exception. It goes one
        // level deep, because m_bRecovering is still set and blocks this branch in the inner call.
        f.m_ret = sendCommandToThreadAndWait(cmd);
        m_bRecovering = false;
    }

    trace::Line(1, " sendAndWait done ", CommandName(code), "(", code, ")", " m_ret=", f.m_ret,
                " t=", plat::CurrentClock().NowMs() - startTick);
    return f.m_ret;
}

}  // namespace qln::lowlevel
