// CScan: a complete scan into a CPicture — picture buffer, SET WINDOW, paper
// move, SCAN and the read loop with cancel, end of medium and the check for
// lines that lost pixels on the way.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "ColumnMaxima.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "ScannerInternal.h"
#include "errors/ErrorTextClient.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

using namespace scannerimpl;

namespace {

// How long successful reads may bring no data before a scan gives up.
constexpr uint32_t kNoDataLimitMs = 30000;

constexpr int kEndOfMedium = 0x3B09;
constexpr int kBeginningOfMedium = 0x3B0A;
constexpr int kNoPaper = 0x3A00;
// Transports that count bytes they never wrote leave this fill in the
// picture; the pixel check looks for it.
constexpr uint8_t kUnwrittenFill = 0xCD;

void LogCode(const char* text, int code)
{
    char line[160];
    std::snprintf(line, sizeof line, "%s%X", text, static_cast<unsigned>(code));
    Log_Msg(line);
}

}  // namespace

// Fills the block after the one being read with 0xCD while the read runs:
// one job at a time, posted before a read and finished before the next. The
// job goes in pieces that either side takes; the scan takes what the filler
// has not begun, so it never waits for more than the piece being filled.
class CScanBlockFiller {
public:
    ~CScanBlockFiller()
    {
        {
            std::lock_guard<std::mutex> lk(m_Lock);
            m_Stop = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    void Post(uint8_t* at, size_t n)
    {
        {
            std::lock_guard<std::mutex> lk(m_Lock);
            m_At = at;
            m_Length = n;
            m_Pieces = (n + kPiece - 1) / kPiece;
            m_Finished = 0;
            ++m_Job;
            m_Next.store(m_Job << 32);
            if (!m_Thread.joinable())
                m_Thread = std::thread([this] { Run(); });
        }
        m_Wake.notify_one();
    }

    // The range of the last job, all of it 0xCD (an empty range when none
    // was posted); the range is handed over once.
    std::pair<uint8_t*, size_t> Take()
    {
        uint8_t* at;
        size_t n;
        uint64_t job;
        {
            std::lock_guard<std::mutex> lk(m_Lock);
            at = m_At;
            n = m_Length;
            job = m_Job;
        }
        if (!at)
            return {nullptr, 0};
        FillPieces(at, n, job);
        std::unique_lock<std::mutex> lk(m_Lock);
        m_Done.wait(lk, [this] { return m_Finished == m_Pieces; });
        m_At = nullptr;
        m_Length = 0;
        return {at, n};
    }

private:
    static constexpr size_t kPiece = 128 * 1024;

    // Takes pieces of job `job` while it has some left; a later job's
    // pieces are never taken for this one.
    void FillPieces(uint8_t* at, size_t n, uint64_t job)
    {
        const size_t pieces = (n + kPiece - 1) / kPiece;
        uint64_t next = m_Next.load();
        for (;;) {
            if ((next >> 32) != job || (next & 0xFFFFFFFFu) >= pieces)
                return;
            if (!m_Next.compare_exchange_weak(next, next + 1))
                continue;
            const size_t from = static_cast<size_t>(next & 0xFFFFFFFFu) * kPiece;
            std::memset(at + from, kUnwrittenFill, std::min(kPiece, n - from));
            {
                std::lock_guard<std::mutex> lk(m_Lock);
                if (++m_Finished == m_Pieces)
                    m_Done.notify_all();
            }
            next = m_Next.load();
        }
    }

    void Run()
    {
        // Woken for every block, the filler must not take the processor of
        // the read that woke it: it runs where a processor is free, and what
        // it did not begin the scan fills itself.
        sched_param idle{};
        (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lk(m_Lock);
        for (;;) {
            m_Wake.wait(lk, [&] { return m_Stop || (m_At && m_Job != seen); });
            if (m_Stop)
                return;
            seen = m_Job;
            uint8_t* const at = m_At;
            const size_t n = m_Length;
            lk.unlock();
            FillPieces(at, n, seen);
            lk.lock();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Done;
    std::thread m_Thread;
    // The job: set by Post under the lock; its pieces are taken through
    // m_Next (the job's number above, the next piece below).
    uint8_t* m_At = nullptr;
    size_t m_Length = 0;
    size_t m_Pieces = 0;
    size_t m_Finished = 0;
    uint64_t m_Job = 0;
    std::atomic<uint64_t> m_Next{0};
    bool m_Stop = false;
};

CScanFillerSlot::CScanFillerSlot() = default;
CScanFillerSlot::CScanFillerSlot(const CScanFillerSlot&) {}
CScanFillerSlot& CScanFillerSlot::operator=(const CScanFillerSlot&) { return *this; }
CScanFillerSlot::~CScanFillerSlot() { delete m_Filler; }

CScanBlockFiller& CScanFillerSlot::Get()
{
    if (!m_Filler)
        m_Filler = new CScanBlockFiller;
    return *m_Filler;
}

void CScanFillerSlot::Settle()
{
    if (m_Filler)
        m_Filler->Take();
}

CScan::CScan() = default;

void CScan::FoldReceivedLines()
{
    CPicture& pic = *m_ptrPic;
    if (!m_FoldValid)
        return;
    if (!m_bFillDarkColumns || (pic.m_PicData != PIC_GRAY && pic.m_PicData != PIC_RGB) || pic.m_iWidth <= 0) {
        m_FoldValid = false;
        return;
    }
    const int64_t lineBytes = static_cast<int64_t>(pic.m_iWidth) * pic.GetBytesPerPixel();
    if (m_ColumnMaxima.size() != static_cast<size_t>(lineBytes)) {
        if (m_FoldedLines != 0) {
            m_FoldValid = false;
            return;
        }
        m_ColumnMaxima.assign(static_cast<size_t>(lineBytes), 0);
        m_DarkFrom = 0;
        m_DarkTo = static_cast<size_t>(lineBytes);
    }
    const int64_t lines = std::max(pic.m_iReceived, 0) / lineBytes;
    if (lines < m_FoldedLines || lines < m_BrightFromLines) {
        m_FoldValid = false;  // lines taken back
        return;
    }
    // A column once bright stays bright whatever later lines hold: only the
    // columns from the first still dark to the last still dark are folded,
    // and once none is left the later reads need no folding while the lines
    // that lit them stay.
    if (m_BrightFromLines == 0 && lines > m_FoldedLines) {
        FoldColumnMaxima(m_ColumnMaxima.data() + m_DarkFrom, pic.m_Buffer + m_FoldedLines * lineBytes + m_DarkFrom,
                         m_DarkTo - m_DarkFrom, static_cast<size_t>(lineBytes),
                         static_cast<size_t>(lines - m_FoldedLines));
        const size_t bpp = static_cast<size_t>(pic.GetBytesPerPixel());
        auto bright = [&](size_t x) {
            return *std::max_element(m_ColumnMaxima.begin() + static_cast<std::ptrdiff_t>(x),
                                     m_ColumnMaxima.begin() + static_cast<std::ptrdiff_t>(x + bpp)) != 0;
        };
        while (m_DarkFrom < m_DarkTo && bright(m_DarkFrom))
            m_DarkFrom += bpp;
        while (m_DarkTo > m_DarkFrom && bright(m_DarkTo - bpp))
            m_DarkTo -= bpp;
        if (m_DarkFrom >= m_DarkTo)
            m_BrightFromLines = lines;
    }
    m_FoldedLines = lines;
}

bool CScan::NoDarkColumnInMaxima() const
{
    const size_t bpp = static_cast<size_t>(m_ptrPic->GetBytesPerPixel());
    if (bpp == 0 || m_ColumnMaxima.size() % bpp != 0)
        return false;
    // A pixel column is dark when none of its bytes rose above 0 in any line.
    for (size_t x = 0; x < m_ColumnMaxima.size(); x += bpp)
        if (*std::max_element(m_ColumnMaxima.begin() + static_cast<std::ptrdiff_t>(x),
                              m_ColumnMaxima.begin() + static_cast<std::ptrdiff_t>(x + bpp)) == 0)
            return false;
    return true;
}

bool CScan::KnownFreeOfDarkColumns() const
{
    const CPicture& pic = *m_ptrPic;
    if (!m_FoldValid || (pic.m_PicData != PIC_GRAY && pic.m_PicData != PIC_RGB) || pic.m_iWidth <= 0 ||
        pic.m_iHeight <= 0 || m_FoldedLines != pic.m_iHeight)
        return false;
    const size_t bpp = static_cast<size_t>(pic.GetBytesPerPixel());
    if (m_ColumnMaxima.size() != static_cast<size_t>(pic.m_iWidth) * bpp)
        return false;
    return (m_BrightFromLines > 0 && m_BrightFromLines <= pic.m_iHeight) || NoDarkColumnInMaxima();
}

int CScan::Cancelled()
{
    m_bAbort = true;
    CCancel::SetCancelled();
    Log_Msg("CCancel::IsCancelRequested()");
    return Error(120);
}

int CScan::Scan(double x, double y, double width, double length, int resolution, int kind, bool streaming,
                int high, int low, int byte68, int windowId, double gamma, int colourFlag, int option9,
                int option19)
{
    if (m_bAbort) {
        Log_Msg("m_bAbort==true at start CScan::Scan. Set to false");
        m_bAbort = false;
    }
    CScanner& s = *m_ptrScanner;
    if (s.IsPipralScanner() && s.GetDpiModeCount() > 1) {
        if (m_bSkipModeSelection)
            m_bSkipModeSelection = false;
        else
            s.CIS_SelectModeForDPI(resolution);
    }
    int result = Scan_Do(x, y, width, length, resolution, kind, streaming, high, low, byte68, windowId, gamma,
                         colourFlag, option9, option19);
    if (m_bFillDarkColumns && !KnownFreeOfDarkColumns())
        m_ptrPic->FillDarkColumns(0, -1);
    if (!streaming) {
        s.StopScan();
        Sleep(1000);
    }
    CPicture& pic = *m_ptrPic;
    Log_Msg("CScan::Scan Pic");
    Log_Msg_Int("Pic dpi", pic.m_iResolution);
    Log_Msg_Int("Pic Width", pic.m_iWidth);
    Log_Msg_Int("Pic Height", pic.m_iHeight);
    Log_Msg_Int("Pic Received", pic.m_iReceived);
    Log_Msg_Hex("ErrorNo", result == kEndOfMedium ? 0 : result);
    if (result == 0 && length > pic.m_iHeight) {
        Log_Msg_Double("Requested height", length);
        return Error(993);
    }
    return result;
}

int CScan::MovePaperToWindow(int byte68)
{
    CScanner& s = *m_ptrScanner;
    if (s.GetGeneration() >= 9 && byte68 != 255)
        return 0;
    int result = s.MovePaperToWindow();
    if (result != 0) {
        s.GetRealError(result);
        if (result == kNoPaper) {
            if (!m_bNoErrorDialog)
                ReportErrorCode(static_cast<QlnResult>(result), s.GetHandle(), "CScan::Scan 2");
            result = s.MovePaperToWindow();
            s.GetRealError(result);
        } else {
            result = s.GetRealError();
        }
        if (result != 0) {
            LogCode("CScan::Scan_Do : MovePaperToWindow ", result);
            return result;
        }
    }
    if (!s.IsPipralScanner())
        Sleep(1000);
    if (const int waited = s.Q8_PaperReady(90, false); s.IsConnectionLost(waited)) {
        int lost = waited;
        s.GetRealError(lost);
        return lost;
    }
    return 0;
}

int CScan::ReadBlock()
{
    CPicture& pic = *m_ptrPic;
    pic.m_iReceived = 0;
    int got = 0;
    int code = ScanFwd_Read(m_ptrScanner->GetHandle(), pic.m_Buffer, pic.m_iLength, 0, 0, &got);
    pic.m_iReceived = std::clamp(got, 0, std::max(pic.m_iLength, 0));
    if (m_bTiming)
        m_ScanSpeed.Add(got);
    m_ptrScanner->GetRealError(code);
    pic.CalcHeight();
    return code;
}

bool CScan::FindWidth(double widthInches, int resolution, int got)
{
    CPicture& pic = *m_ptrPic;
    CScanner& s = *m_ptrScanner;
    int counts[8] = {};
    s.GetCameraPixels_8(counts, 8);
    std::copy(std::begin(counts), std::end(counts), pic.m_BiC);
    pic.CalcWidth();
    if (pic.m_iWidth <= 0) {
        uint8_t status[25] = {};
        int received = 0;
        s.ReadStatus(status, received, 25);
        const uint32_t raw = received >= 25 ? BE32(&status[21]) : 0;
        // A status that claims more than a picture can hold gives no width.
        const int w = raw <= static_cast<uint32_t>(kMaxPictureBytes / 6) ? static_cast<int>(raw) : 0;
        pic.m_iWidth = w;
        pic.m_iWidth3 = 3 * w;
        pic.m_BiC[0] = pic.m_PicData == PIC_GRAY ? w : 3 * w;
    }
    if (pic.m_iWidth <= 0 && got > 0) {
        const int base = static_cast<int>(resolution * widthInches);
        int found = 0;
        for (int w = base - 30; w <= base + 29; ++w)
            if (w > 0 && got % w == 0)
                found = w;
        pic.m_iWidth = found;
        pic.m_iWidth3 = 3 * found;
        const int twice = 2 * s.GetResolution();
        int* biC = pic.m_BiC;
        switch (s.GetCameraCount()) {
        case 2:
            biC[0] = twice;
            biC[1] = found - biC[0];
            biC[2] = biC[3] = 0;
            break;
        case 3:
            biC[0] = biC[2] = twice;
            biC[1] = found - 2 * twice;
            biC[3] = 0;
            break;
        case 4:
            biC[0] = biC[3] = twice;
            biC[1] = (found - 2 * twice) / 2;
            biC[2] = found - 2 * twice - biC[1];
            break;
        default:
            break;
        }
    }
    m_Width = pic.m_iWidth;
    if (m_bTiming)
        m_ScanSpeed.m_Width = pic.m_iWidth;
    return pic.m_iWidth > 0;
}

bool CScan::CheckCameraPixels(int kind, int got, int asked)
{
    CPicture& pic = *m_ptrPic;
    CScanner& s = *m_ptrScanner;
    const int c = s.GetCameraCount();
    const int sum = pic.SumCameraPixels(c - 1);
    // A read that filled its request ended where the request did, not where
    // the scanner ran out of pixels.
    if (kind == 1 || sum <= 0 || got >= asked)
        return false;
    // The read is judged from the line boundary before it: a read that
    // continues a line an earlier full read cut off has that line's start.
    const int64_t lineBytes = static_cast<int64_t>(sum) * pic.GetBytesPerPixel();
    const int64_t before = static_cast<int64_t>(pic.m_iReceived) - got;
    const int64_t carry = before > 0 ? before % lineBytes : 0;
    const int64_t bytes = got + carry;
    if (bytes % sum == 0)
        return false;
    int64_t lines = bytes / sum;
    int64_t diff = bytes % sum;
    if (diff > sum / 2) {
        diff -= sum;
        lines += 1;
    }
    // Less than half a line cannot be judged; the next read completes it.
    if (lines == 0)
        return false;
    if (diff % lines == 0) {
        // The camera past the last one takes the extra bytes of one line; a
        // table of eight cameras has no such entry.
        if (c >= 0 && c < 8)
            pic.m_BiC[c] += static_cast<int32_t>(diff / lines);
        return false;
    }
    Log_Msg("MISSING PIXELS");
    char line[160];
    std::snprintf(line, sizeof line, "Received = %d\n\nm_ptrPic->PixCameras() = %d\n\nLines = %d\n\nDiff = %d", got,
                  sum, static_cast<int>(lines), static_cast<int>(diff));
    Log_Msg(line);
    s.StopScan();
    pic.m_iReceived -= got;
    if (bytes >= lineBytes) {
        const int64_t base = before - carry;
        const int64_t whole = bytes / lineBytes;
        for (int64_t i = 0; i < whole; ++i) {
            const uint8_t* p = pic.m_Buffer + base + i * lineBytes;
            if (std::all_of(p, p + lineBytes, [](uint8_t b) { return b == kUnwrittenFill; })) {
                pic.m_iReceived = static_cast<int32_t>(std::max(base + i * lineBytes, before));
                break;
            }
        }
    }
    if (kind == 2 || kind == 3) {
        pic.CalcHeight();
        return true;
    }
    return false;
}

int CScan::Scan_Do(double x, double y, double width, double length, int r, int kind, bool streaming, int high,
                   int low, int byte68, int windowId, double gamma, int colourFlag, int option9, int option19)
{
    CScanner& s = *m_ptrScanner;
    CPicture& pic = *m_ptrPic;
    Log_Msg("CScan::Scan_Do");
    m_FoldValid = false;
    m_ScanOption9 = option9;
    m_ScanOption19 = option19;
    s.SetScanOptions9And19(static_cast<uint8_t>(option9), static_cast<unsigned int>(option19));

    const int bufferSize = static_cast<int>(s.InquiryPages().GetUInt32(PageC1, 24, 0) & 0x7FFFFFFF);
    // The size in 64 bits: a window beyond the picture's 32-bit members is
    // refused instead of wrapping into a small buffer.
    int64_t needed = -1;
    if (streaming) {
        needed = bufferSize;
    } else {
        const double factor = kind == 1 || kind == 2 ? 1.0 : kind == 3 ? 3.0 : kind == 4 ? 6.0 : 0.0;
        const double bytes = width * length * r * r * 1.1 * factor;
        if (factor > 0 && std::isfinite(bytes))
            needed = bytes >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(bytes);
    }
    if (needed < 1 || needed > kMaxPictureBytes) {
        Log_Msg("CScan::Scan_Do : m_ptrPic->m_iLength <= 0");
        return -10;
    }
    if (pic.m_iLength < needed || !pic.m_Buffer) {
        pic.Free();
        try {
            pic.Alloc(needed);
        } catch (const char*) {
            pic.m_Buffer = nullptr;
        }
        if (!pic.m_Buffer) {
            pic.m_iLength = static_cast<int32_t>(needed);
            Log_Msg("CScan::Scan_Do : m_ptrPic->m_Buffer == NULL");
            return -11;
        }
        for (int64_t i = 0; i < needed; i += 1000)
            pic.m_Buffer[i] = 0;
        Log_Msg("CScan::Scan_Do : Picture buffer allocated");
    }
    // The picture holds what the scanner sends: grey from a scanner without colour.
    const int sentKind = !s.IsColorScanner() && kind != 1 ? 2 : kind;
    pic.m_PicData = sentKind == 3 ? PIC_RGB : sentKind == 4 ? PIC_RGB48 : PIC_GRAY;
    if (m_bResolutionOverride)
        r = std::max(m_OverrideXResolution, m_OverrideYResolution);
    if (m_bTiming) {
        const double capacity = r * length * 1.1;
        m_ScanSpeed.Reset(capacity < 1 ? 10 : static_cast<int>(std::min<double>(capacity, ScanSpeedLog::kMaxEntries)));
        m_ScanSpeed.m_BytePerPix = pic.GetBytesPerPixel();
        m_ScanSpeed.m_Index = 0;
    }
    pic.m_iResolution = r;
    const int generation = s.GetGeneration();
    const int value56 = (generation == 6 || generation == 7) && (kind == 2 || kind == 3)
                            ? bufferSize
                            : static_cast<int>(static_cast<int64_t>(bufferSize) * 4 / 5);

    // The levels' paper wait: a scanner gone or a cancel ends the scan
    // before its window is set.
    if (const int levels = s.SetRGBLevels(high, high, high, low, low, low, true); s.IsConnectionLost(levels)) {
        int lost = levels;
        s.GetRealError(lost);
        return lost;
    }
    if (CCancel::IsCancelRequested())
        return Cancelled();
    int result = s.SendGammaCurve(gamma, 0, 0);
    if (result != 0) {
        s.GetRealError(result);
        if (result != static_cast<int>(0xB007)) {
            LogCode("CScan::Scan_Do : MakeGammaCurve ", result);
            return result;
        }
    }

    s.m_WindowKind = 0;
    s.m_XResolution = s.m_YResolution = 0;
    s.m_XOffset = s.m_YOffset = s.m_Width = s.m_Length = 0;
    s.m_Threshold = 0;
    s.m_WindowValue52 = s.m_WindowValue56 = 0;
    s.m_WindowByte68 = 0;
    s.m_bWindowColourFlag = false;
    s.m_WindowByte82 = 0;
    s.SetWindowArea(static_cast<int>(x * 1200), static_cast<int>(y * 1200), static_cast<int>(width * 1200),
                    static_cast<int>(length * 1200));
    s.m_WindowKind = sentKind;
    s.SetWindowResolution(r);
    if (m_bResolutionOverride) {
        s.m_XResolution = m_OverrideXResolution;
        s.m_YResolution = m_OverrideYResolution;
    }
    s.m_Threshold = kind == 1 ? static_cast<uint8_t>(high) : 0;
    s.m_WindowValue52 = length == 0 ? 1 : 1000;
    s.m_WindowValue56 = value56;
    int b68 = byte68;
    if (m_bFullSpeed && byte68 < 100 && s.GetHardwareType() == 1)
        b68 = 100;
    s.m_WindowByte68 = static_cast<uint8_t>(b68);
    s.m_WindowByte82 = m_WindowByte82Value;
    s.m_bWindowColourFlag = colourFlag != 0;

    result = s.SendSetWindowCommand();
    if (result != 0) {
        s.GetRealError(result);
        LogCode("CScan::Scan_Do : SendSetWindowCommand ", result);
        return result;
    }
    Log_Msg("CScan::Scan_Do : Set window done");
    if (CCancel::IsCancelRequested())
        return Cancelled();
    if (!s.m_bPaperHandlingOff) {
        result = MovePaperToWindow(byte68);
        if (result != 0)
            return result;
        if (CCancel::IsCancelRequested())
            return Cancelled();
    }
    {
        int status = 0;
        int position = 0;
        s.GetPaperStatusAndPosition(status, position);
        char line[128];
        std::snprintf(line, sizeof line, "CScan::Scan_Do: Move to window done, status %02Xh, position %d", status,
                      position);
        Log_Msg(line);
    }
    result = s.SendScanCommand(static_cast<uint8_t>(windowId));
    if (result == Error(1199)) {
        LogCode("CScan::Scan_Do : EOM - MovePaperToWindow ", result);
        s.StopScan();
        Sleep(2000);
        result = s.MovePaperToWindow();
        if (result == 0)
            result = s.SendScanCommand(static_cast<uint8_t>(windowId));
    }
    if (result != 0) {
        s.GetRealError(result);
        LogCode("CScan::Scan_Do : SendScanCommand ", result);
        return result;
    }

    // Read loop.
    pic.m_iReceived = 0;
    pic.m_iWidth = 0;
    m_ColumnMaxima.clear();
    m_FoldedLines = 0;
    m_BrightFromLines = 0;
    m_FoldValid = true;
    const int bpp = pic.GetBytesPerPixel();
    const int handle = s.GetHandle();
    auto failWith = [&](int code, const char* text) {
        if (kind == 1) {
            pic.m_PicData = PIC_BW;
            pic.CalcHeight();
        }
        LogCode(text, code);
        return code;
    };
    // The filler writes into the picture only while a read runs: no fill is
    // left running when the scan returns.
    CScanBlockFiller& filler = m_Filler.Get();
    struct Settle {
        CScanFillerSlot& slot;
        ~Settle() { slot.Settle(); }
    } settle{m_Filler};
    bool last = false;
    // Pause time of the successful reads without data since the last data.
    uint32_t emptyMs = 0;
    while (!last) {
        const int room = pic.m_iLength - pic.m_iReceived;
        int ask = std::min(bufferSize, room);
        // Once the line is known, a read ends on a line boundary: a read cut by
        // its own length is then never taken for one that lost pixels.
        if (pic.m_iWidth > 0) {
            const int64_t lineBytes = static_cast<int64_t>(pic.m_iWidth) * bpp;
            const int64_t end = (pic.m_iReceived + static_cast<int64_t>(ask)) / lineBytes * lineBytes;
            if (end > pic.m_iReceived)
                ask = static_cast<int>(end - pic.m_iReceived);
        }
        if (pic.m_PicData >= PIC_GRAY && pic.m_PicData <= PIC_RGB48 && pic.m_iWidth > 0 &&
            static_cast<int64_t>(room) < static_cast<int64_t>(pic.m_iWidth) * bpp) {
            s.StopScan();
            Log_Msg("Stop Scanning iLength < m_ptrPic->m_iWidth----------------------------------------");
            return 0;
        }
        uint8_t* at = pic.m_Buffer + pic.m_iReceived;
        if (ask > 0) {
            // What the filler did for this block is 0xCD still; the rest is filled here.
            const auto [pre, preLength] = filler.Take();
            uint8_t* const end = at + ask;
            uint8_t* const preEnd = pre ? pre + preLength : nullptr;
            if (!pre || preEnd <= at || pre >= end) {
                std::memset(at, kUnwrittenFill, static_cast<size_t>(ask));
            } else {
                if (pre > at)
                    std::memset(at, kUnwrittenFill, static_cast<size_t>(pre - at));
                if (preEnd < end)
                    std::memset(preEnd, kUnwrittenFill, static_cast<size_t>(end - preEnd));
            }
            // The block after this one, as the next round asks for it when
            // this read fills its request.
            const int64_t nextFrom = static_cast<int64_t>(pic.m_iReceived) + ask;
            int64_t nextAsk = std::min<int64_t>(bufferSize, static_cast<int64_t>(pic.m_iLength) - nextFrom);
            if (nextAsk > 0)
                filler.Post(pic.m_Buffer + nextFrom, static_cast<size_t>(nextAsk));
        }
        int got = 0;
        int code = ScanFwd_Read(handle, at, std::max(ask, 0), 0, 0, &got);
        got = std::clamp(got, 0, std::max(ask, 0));
        if (m_bTiming)
            m_ScanSpeed.Add(got);
        if (got > 0) {
            int status = 0;
            int position = 0;
            s.GetPaperStatusAndPosition(status, position);
            char line[128];
            std::snprintf(line, sizeof line, "CScan::Scan_Do received %d bytes @ paper status %02Xh, position %d", got,
                          status, position);
            Log_Msg(line);
            emptyMs = 0;
        } else {
            // A scanner that answers every read with success and no data
            // would hold the scan for ever: after 30 s of such reads it ends
            // as a scan without data.
            if (code == 0) {
                emptyMs += 100;
                if (emptyMs >= kNoDataLimitMs) {
                    s.StopScan();
                    pic.CalcHeight();
                    Log_Msg("CScan::Scan_Do : no data from the scanner for 30 s");
                    return Error(993);
                }
            }
            Sleep(100);
        }
        bool keep = got > 0;
        if (code != 0) {
            int real = code;
            s.GetRealError(real);
            char line[192];
            std::snprintf(line, sizeof line, "ErrorNo: %d (0x%X), RealError: %d (0x%X)", code,
                          static_cast<unsigned>(code), real, static_cast<unsigned>(real));
            Log_Msg(line);
            if (real == 0) {
                Log_Msg("Stop flag set");
                last = true;
            } else if ((real == kEndOfMedium || real == kBeginningOfMedium) && got > 100) {
                last = true;
            } else {
                pic.CalcHeight();
                s.StopScan();
                if (real == kCheckCondition) {
                    real = s.GetLastAsc();
                    if (real != kEndOfMedium && real != kBeginningOfMedium)
                        return failWith(real, "CScan::Scan_Do : scanRead 1 ");
                } else if (real != kEndOfMedium) {
                    return failWith(real, "CScan::Scan_Do : scanRead 2 ");
                }
                break;  // end of medium without this read's data
            }
        }
        if (keep) {
            if (pic.m_iWidth == 0)
                FindWidth(width, r, got);
            if (static_cast<int64_t>(pic.m_iReceived) + got > pic.m_iLength) {
                s.StopScan();
                last = true;
            } else {
                pic.m_iReceived += got;
                if (kind >= 2 && kind <= 4)
                    pic.CalcHeight();
            }
            if (!m_bNoPixelCheck && CheckCameraPixels(kind, got, ask))
                return 0;
            FoldReceivedLines();
            if (streaming) {
                pic.CalcHeight();
                Log_Msg("READ_SCAN_STREAMING");
                return 0;
            }
            if (static_cast<int64_t>(pic.m_iLength) < static_cast<int64_t>(pic.m_iReceived) + static_cast<int64_t>(pic.m_iWidth) * bpp) {
                pic.CalcHeight();
                s.StopScan();
                LogCode("CScan::Scan_Do : No room for another line ", code);
                return code;
            }
        }
        if (m_bAbort) {
            Log_Msg("m_bAbort==true");
            return 0;
        }
        if (CCancel::IsCancelRequested())
            return Cancelled();
    }
    if (kind == 1)
        pic.m_PicData = PIC_BW;
    pic.CalcHeight();
    Log_Msg("SCAN::Scan(end)");
    return 0;
}

void ScanThreadBody(ScanThreadParams* params)
{
    params->result = params->scan->Scan(params->x, params->y, params->width, params->length, params->resolution,
                                        params->kind, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    params->m_bRunning = false;
}
