#include "cmdtrace/cmd_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>
#include <vector>

#include "core/trace_stream.h"
#include "core/transfer_collector.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/profile_ini.h"
#include "transport/text_format.h"

namespace qln::cmdtrace {

namespace {

std::atomic<bool> g_active{false};
std::mutex g_switchMutex;
Switches g_switches;

// Line-check state and the image ring, one lock for all of it. The ring is
// the failed-transfer collector: the last four buffers of 4 MiB at the most,
// written as its line records when a line check fails.
constexpr size_t kRingBlocks = 4;
constexpr size_t kRingBlockSize = qln::lowlevel::CTransferDataCollector::kChunkSize;
using ImageRing = qln::lowlevel::CTransferDataCollector;

struct LineCheckState {
    int assumedWidth = 0;
    bool runLength = false;
    char letter = 'G';
    int totalLines = 0;
    int firstWidth = 0;
    std::unique_ptr<ImageRing> ring;
};

std::mutex g_lineMutex;
LineCheckState g_line;
std::filesystem::path g_dumpFolder;
std::filesystem::path g_lastDump;
std::function<void()> g_beep;

Switches SwitchesNow() {
    std::lock_guard<std::mutex> lock(g_switchMutex);
    return g_switches;
}

bool IsOn(const std::string& value) { return ::strcasecmp(value.c_str(), "ON") == 0; }

std::string Prefix() { return std::string(g_szProcessTag) + " " + TraceDashes(); }

// One whole line, written as one piece.
void Emit(const std::string& text) {
    CTraceStream* t = GetTraceStream();
    if (!t) return;
    t->Write(Prefix() + text + "\n");
}

bool Ready() { return g_active.load(std::memory_order_acquire) && GetTraceStream() != nullptr; }

int Level() { return g_iTraceLevel.load(std::memory_order_relaxed); }

using ::qln::transport::Format;

std::string HexBytes(std::span<const uint8_t> bytes, const char* each) {
    std::string out;
    char b[8];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, each, v);
        out += b;
    }
    return out;
}

void Beep() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(g_switchMutex);
        handler = g_beep;
    }
    if (handler) {
        handler();
    } else if (::isatty(STDERR_FILENO)) {
        const char bell = '\a';
        [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, &bell, 1);
    }
}

uint32_t Be16(std::span<const uint8_t> d, size_t at) { return (uint32_t{d[at]} << 8) | d[at + 1]; }
uint32_t Be32(std::span<const uint8_t> d, size_t at) {
    return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

std::filesystem::path DumpFolder() {
    {
        std::lock_guard<std::mutex> lock(g_switchMutex);
        if (!g_dumpFolder.empty()) return g_dumpFolder;
    }
    try {
        return qln::lowlevel::GetProductDataFolder();
    } catch (...) {
        return {};
    }
}

// Writes the ring into a new dump file; the file's path, or empty.
std::filesystem::path WriteDumpFile(ImageRing& ring) {
    const std::filesystem::path folder = DumpFolder();
    if (folder.empty()) return {};
    struct timeval tv{};
    ::gettimeofday(&tv, nullptr);
    struct tm lt{};
    ::localtime_r(&tv.tv_sec, &lt);
    char name[64];
    std::snprintf(name, sizeof name, "qln%d%.02d%.02d-%.02d%.02d%.02d.cdf", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    std::filesystem::path path = folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A second failure within the same second gets a numbered name instead
    // of overwriting the first dump.
    for (int n = 1; fd < 0 && errno == EEXIST && n < 100; ++n) {
        std::string alt = name;
        alt.insert(alt.size() - 4, "_" + std::to_string(n));
        path = folder / alt;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) return {};

    // Without a known width the whole content is one record.
    if (ring.LineLength() == 0) ring.SetLineLength(static_cast<uint32_t>(ring.GetTotal()));
    bool ok = ring.WriteRecords(fd);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

bool CheckFixedLineWidth(LineCheckState& s, const Switches& sw, int requested, int received) {
    if (s.assumedWidth < 1) return false;
    const bool failed = received % s.assumedWidth != 0;
    if (failed && sw.beep) Beep();
    const double lines = static_cast<double>(received) / s.assumedWidth;
    s.totalLines += static_cast<int>(lines);
    TraceLine("================================================\n");
    TraceLine("Buffer statistics:");
    TraceLine("  No of bytes requested:  %d\n", requested);
    TraceLine("  No of bytes received:   %d\n", received);
    TraceLine("  Assumed line width in bytes:  %d\n", s.assumedWidth);
    TraceLine("  No of lines in buffer:  %g\n", lines);
    TraceLine("  Total lines read:       %d\n", s.totalLines);
    TraceLine("================================================\n");
    return failed;
}

bool CheckRunLengthLineWidths(LineCheckState& s, const Switches& sw, std::span<const uint8_t> data, int requested,
                              int received) {
    const int start = s.totalLines;
    int errors = 0;
    int width = 0;
    bool failed = false;
    for (uint8_t b : data) {
        if (b != 0) {
            width += b & 0x7F;
            continue;
        }
        if (s.totalLines == 0) {
            s.firstWidth = width;
        } else if (width != s.firstWidth) {
            // Every wrong line fails the check; only the first ones are named.
            failed = true;
            if (errors < sw.maxErrors) TraceLine("line no %d has width = %d", s.totalLines, width);
            ++errors;
        }
        ++s.totalLines;
        width = 0;
    }
    if (width != 0 && width != s.firstWidth) {
        ++s.totalLines;
        TraceLine("Last line (no %d) has width = %d, but should have %d", s.totalLines, width, s.firstWidth);
        failed = true;
    }
    TraceLine("=============================\n");
    TraceLine("Buffer statistics:");
    TraceLine("  No of bytes requested:  %d\n", requested);
    TraceLine("  No of bytes received:   %d\n", received);
    TraceLine("  No of lines in buffer:  %d\n", s.totalLines - start);
    TraceLine("  No of errors in buffer: %d\n", errors);
    TraceLine("  Total lines read:       %d\n", s.totalLines);
    TraceLine("  Width of first line:    %d\n", s.firstWidth);
    TraceLine("  Assumed line width in bytes:  %d\n", s.assumedWidth);
    TraceLine("=============================\n");
    if (failed && sw.beep) Beep();
    return failed;
}

constexpr uint8_t kOpRead = SCSIOP_READ;

uint32_t ReadLength24(const ScsiRequestBlock& srb) {
    return (uint32_t{srb.Cdb[6]} << 16) | (uint32_t{srb.Cdb[7]} << 8) | srb.Cdb[8];
}

// Both forms share everything but the texts and which length the READ lines use.
enum class Form { Scsi, Ip };

void SrbBefore(const ScsiRequestBlock& srb, Form form) {
    if (!Ready()) return;
    const Switches sw = SwitchesNow();
    const char* name = ScsiCommandName(srb.Cdb[0]);
    const std::string start =
        Format(form == Form::Scsi ? "%s start SCSI Command: %s" : "%s start IP Command: %s", TraceTime().c_str(), name);
    if (!sw.blockBefore) {
        if (Level() >= 3) Emit(start);
        return;
    }
    Emit(start);
    Emit("SRB Before I/O");
    Emit(Format("  Srb.Cmd.Size            %02i", static_cast<int>(srb.Size)));
    Emit(Format("  Srb.Cmd.SrbFlags        %02X", static_cast<unsigned>(srb.SrbFlags)));
    Emit(Format("  Srb.Cmd.CdbLength       %02i", static_cast<int>(srb.CdbLength)));
    Emit(Format("  Srb.Cmd.SenseLength     %02i", static_cast<int>(srb.SenseLength)));
    Emit(Format("  Srb.Cmd.TransferLength  %02i", static_cast<int>(srb.TransferLength)));
    if (srb.Cdb[0] == kOpRead) {
        if (srb.Cdb[2] != 0) {
            if (form == Form::Scsi) Emit(Format("read code %X qualifier %X", srb.Cdb[2], srb.Cdb[5]));
        } else {
            Emit(Format("  Attempt to read bytes   %d of image data", static_cast<int>(ReadLength24(srb))));
        }
    }
    Emit(Format("  *Srb->Buffer            %p", static_cast<const void*>(srb.Buffer)));
    const size_t n = std::min<size_t>(srb.CdbLength, kCdbMax);
    Emit("  Command CDB             " + HexBytes(std::span<const uint8_t>(srb.Cdb, n), "%02X") + " ");
}

void SrbAfter(const ScsiRequestBlock& srb, Form form) {
    if (!Ready()) return;
    const Switches sw = SwitchesNow();
    const char* name = ScsiCommandName(srb.Cdb[0]);
    const std::string time = TraceTime();
    const std::string end =
        Format(form == Form::Scsi ? "%s end   SCSI Command: %s " : "%s end IP Command: %s ", time.c_str(), name);
    const uint32_t moved = form == Form::Scsi ? srb.Transferred : srb.TransferLength;
    const size_t senseLen = srb.SenseBuffer ? std::min<size_t>(srb.SenseLength, kRecordSenseBuffer) : 0;
    if (sw.blockAfter) {
        Emit(end);
        Emit("SRB After I/O");
        Emit(Format("  SRB_Status     0x%02X", srb.Status ? *srb.Status : 0));
        Emit("  Sense data     0x" + HexBytes(std::span<const uint8_t>(srb.SenseBuffer, senseLen), " %02X"));
        if (srb.Cdb[0] == kOpRead && srb.Cdb[2] == 0)
            Emit(Format("  read bytes     %d of image data", static_cast<int>(moved)));
        Emit(Format("%s end SRB dump (%s)", time.c_str(), name));
    } else if (Level() >= 3) {
        Emit(end);
    }
    if (senseLen > SENSE_ASCQ) TraceAscAscq(srb.SenseBuffer[SENSE_ASC], srb.SenseBuffer[SENSE_ASCQ]);

    if (!sw.data && !sw.imageData) return;
    const bool image = srb.Cdb[0] == kOpRead && srb.Cdb[2] == 0 && (form == Form::Ip || srb.Cdb[5] == 0);
    if (image && !sw.imageData) {
        Emit("I/O dump skipped for image data");
        return;
    }
    // Never more than the block's own data length, whatever the count says.
    const size_t n = srb.Buffer ? std::min<size_t>(moved, srb.TransferLength) : 0;
    const std::string prefix = Prefix();
    std::string dump = prefix + "  Dumping I/O data:   ";
    char b[8];
    for (size_t i = 0; i < n; ++i) {
        if (i % 16 == 0) dump += "\n" + prefix;
        std::snprintf(b, sizeof b, "0x%02X ", srb.Buffer[i]);
        dump += b;
    }
    dump += "\n" + prefix + Format("%s end of I/O dump: (%s)", TraceTime().c_str(), name) + "\n";
    if (CTraceStream* t = GetTraceStream()) t->Write(dump);
}

void Sense(std::span<const uint8_t> reply, const char* kind, bool separated) {
    if (!Ready()) return;
    const Switches sw = SwitchesNow();
    if (Level() >= 3) Emit(Format("%s %s SCSISENCE : ", TraceTime().c_str(), kind));
    const size_t len = reply.size();
    if (len < 14) {
        Emit(Format("No valid %s SCSISENCE info. ", kind) + std::to_string(len) + " returned.");
    } else {
        // A reply cut before the ASC bytes names no sense code.
        const uint8_t asc = len > kStatusReplyAscOffset ? reply[kStatusReplyAscOffset] : 0;
        const uint8_t ascq = len > kStatusReplyAscqOffset ? reply[kStatusReplyAscqOffset] : 0;
        TraceAscAscq(asc, ascq);
    }
    if (sw.blockAfter && len > 13) {
        Emit("  Status          " + std::to_string(reply[kStatusReplyStatusOffset]));
        const auto sense = reply.subspan(kStatusReplySenseOffset);
        Emit("  Sense data     0x" + (separated ? HexBytes(sense, " %02X") : "  " + HexBytes(sense, "%02X")));
        Emit(Format("%s end %s SCSISENCE dump ", TraceTime().c_str(), kind));
    }
}

}  // namespace

int InitSrbTrace(const std::string& iniPath) {
    Switches sw;
    const int level = Level();
    auto get = [&](const char* section, const char* key) {
        return plat::ini::GetString(section, key, "OFF", iniPath, 1024);
    };
    sw.traceEnabled = IsOn(get("LOG", "GLOBAL_ENABLE")) || level >= 1;
    if (sw.traceEnabled) {
        sw.blockBefore = IsOn(get("LOG", "SRB_BEFORE"));
        sw.blockAfter = IsOn(get("LOG", "SRB_AFTER"));
        sw.data = IsOn(get("LOG", "SRB_IO"));
        sw.imageData = IsOn(get("LOG", "SRB_IMAGE_IO"));
        sw.bufferTags = IsOn(get("LOG", "SRB_TAGS_BUFFERS"));
    }
    sw.lineCheck = IsOn(get("CHECK_LINE_LENGTH", "ENABLE")) && level >= 1;
    if (sw.lineCheck) {
        int maxErrors = plat::ini::GetInt("CHECK_LINE_LENGTH", "MAX_ERRORS", 10, iniPath);
        if (maxErrors >= 100 || maxErrors < 0) maxErrors = 100;
        sw.maxErrors = maxErrors;
        sw.beep = IsOn(get("CHECK_LINE_LENGTH", "BEEP_ON_ERROR"));
    }
    {
        std::lock_guard<std::mutex> lock(g_switchMutex);
        g_switches = sw;
    }
    g_active.store(sw.traceEnabled || sw.lineCheck, std::memory_order_release);
    return 1;
}

void ShutdownSrbTrace() {
    g_active.store(false);
    {
        std::lock_guard<std::mutex> lock(g_switchMutex);
        g_switches = Switches{};
    }
    ResetLineCheckState();
}

Switches CurrentSwitches() { return SwitchesNow(); }
bool IsActive() { return g_active.load(std::memory_order_acquire); }

void TraceLine(const char* format, ...) {
    if (!Ready()) return;
    char msg[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    std::string text = TraceTime() + " " + msg;
    if (text.size() > 1023) text.resize(1023);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Emit(text);
}

std::string TraceTime() {
    struct timeval tv{};
    ::gettimeofday(&tv, nullptr);
    struct tm lt{};
    ::localtime_r(&tv.tv_sec, &lt);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", lt.tm_hour, lt.tm_min, lt.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

const char* ScsiCommandName(uint8_t opcode) {
    switch (opcode) {
    case 0x00: return "TEST UNIT READY";
    case 0x12: return "INQUIRY";
    case 0x16: return "RESERVE UNIT";
    case 0x17: return "RELEASE UNIT";
    case 0x1B: return "SCAN";
    case 0x1C: return "RECEIVE DIAGNOSTIC";
    case 0x1D: return "SET DIAGNOSTIC";
    case 0x24: return "SET WINDOW";
    case 0x28: return "READ";
    case 0x2A: return "SEND";
    case 0x31: return "OBJECT POSITION";
    case 0x34: return "GET BUFFER STATUS";
    case 0x3B: return "WRITE BUFFER";
    case 0x3C: return "READ BUFFER";
    case 0xA0: return "SET TILED THRESHOLD";
    default: return "";
    }
}

namespace {

struct SenseName {
    int code;
    const char* name;
};

constexpr SenseName kSenseNames[] = {
    {0x1A00, "ERROR_PARMLISTLENGTH"},
    {0x2400, "ERROR_INVALID_VALUE_IN_CDB_2"},
    {0x2601, "ERROR_PARNNOTSUPP"},
    {0x2602, "ERROR_INVALID_PARM"},
    {0x2900, "ERROR_WARMING_UP"},
    {0x2C00, "ERROR_COMMAND_SEQ"},
    {0x2C01, "ERROR_TO_MANY_WINDOWS"},
    {0x3A00, "ERROR_MEDIA_NOT_PRESENT"},
    {0x3A80, "ERROR_MEDIA_NOT_LOADED"},
    {0x3A81, "ERROR_MEDIA_LOAD_ABORT"},
    {0x3A82, "ERROR_MEDIA_LOAD_PROGRESS"},
    {0x3A83, "ERROR_OBJECT_POSITION_PROGRESS"},
    {0x3A88, "ERROR_SCANNER_LID_IS_OPEN"},
    {0x3B09, "ERROR_READ_PAST_END"},
    {0x3B0A, "ERROR_READ_PAST_BEGINNING"},
    {0x4200, "ERROR_SELFTEST"},
    {0x4300, "ERROR_MESSAGE"},
    {0x4500, "ERROR_SELECT"},
    {0x4700, "ERROR_SCSIPARITY"},
    {0x4A00, "ERROR_COMMAND_PHASE"},
    {0x4B00, "ERROR_DATAPHASE"},
    {0x4E00, "ERROR_OVERLAPPED_COMMAND_PHASE"},
    {0x5300, "ERROR_EJECT_FAILED"},
    {0x9101, "ERROR_WHITE_CAM_A"},
    {0x9102, "ERROR_WHITE_CAM_B"},
    {0x9103, "ERROR_WHITE_CAM_C"},
    {0x9104, "ERROR_WHITE_CAM_D"},
    {0x9111, "ERROR_BLACK_CAM_A"},
    {0x9112, "ERROR_BLACK_CAM_B"},
    {0x9113, "ERROR_BLACK_CAM_C"},
    {0x9114, "ERROR_BLACK_CAM_D"},
    {0x9121, "ERROR_STITCH_AB"},
    {0x9122, "ERROR_STITCH_BC"},
    {0x9123, "ERROR_STITCH_CD"},
    {0x9130, "ERROR_CALIB"},
    {0x9131, "ERROR_CALIB_A_R"},
    {0x9132, "ERROR_CALIB_A_G"},
    {0x9133, "ERROR_CALIB_A_B"},
    {0x9134, "ERROR_CALIB_B_R"},
    {0x9135, "ERROR_CALIB_B_G"},
    {0x9136, "ERROR_CALIB_B_B"},
    {0x9137, "ERROR_CALIB_C_R"},
    {0x9138, "ERROR_CALIB_C_G"},
    {0x9139, "ERROR_CALIB_C_B"},
    {0x913A, "ERROR_CALIB_D_R"},
    {0x913B, "ERROR_CALIB_D_G"},
    {0x913C, "ERROR_CALIB_D_B"},
    {0x9150, "ERROR_FLASH"},
    {0x9301, "ERROR_EXT_INT"},
    {0x9302, "ERROR_SERIAL_INT"},
    {0x9304, "ERROR_HSO_INT"},
    {0x9305, "ERROR_HSI_INT"},
    {0x9306, "ERROR_AD_INT"},
    {0x9307, "ERROR_TIMER_INT"},
    {0x9308, "ERROR_SHIFT_INT"},
    {0x9309, "ERROR_CTRL_PRG"},
    {0x930A, "ERROR_STATE"},
    {0xA000, "ERROR_NO_IN_TEST_MODE"},
    {0xA001, "ERROR_IN_TEST_MODE"},
    {0xA002, "ERROR_END_OF_TILE"},
    {0xA004, "ERROR_SOEM_TIMEOUT"},
    {0xA005, "ERROR_NOT_PCEPC"},
    {0xA006, "ERROR_PCEPC_ERR"},
    {0xB000, "ERROR_KBD_SWITCH"},
    {0xB001, "ERROR_SCB"},
    {0xB002, "ERROR_CCB"},
    {0xB003, "ERROR_EEPROM"},
    {0xB007, "ERROR_SCU"},
    {0xB008, "ERROR_CCF"},
    {0xB009, "ERROR_PPU"},
    {0xB00A, "ERROR_SFD"},
    {0xC000, "ERROR_UNUSABLE_DSP"},
    {0xC001, "ERROR_FATALDSP"},
    {0xD000, "ERROR_HOLERITH_DATA_NOT_READY"},
    {0xD001, "ERROR_COVER_OPEN"},
    {0xD002, "ERROR_ABORT"},
};
static_assert(std::size(kSenseNames) == 76);

}  // namespace

const char* SenseCodeName(int code) {
    for (const auto& e : kSenseNames) {
        if (e.code == code) return e.name;
    }
    return "unknown";
}

void TraceSrbBefore(const ScsiRequestBlock& srb) { SrbBefore(srb, Form::Scsi); }
void TraceSrbAfter(const ScsiRequestBlock& srb) { SrbAfter(srb, Form::Scsi); }
void TraceIpSrbBefore(const ScsiRequestBlock& srb) { SrbBefore(srb, Form::Ip); }
void TraceIpSrbAfter(const ScsiRequestBlock& srb) { SrbAfter(srb, Form::Ip); }

void TraceIpSense(std::span<const uint8_t> reply) { Sense(reply, "IP", false); }
void TraceUsbSense(std::span<const uint8_t> reply) { Sense(reply, "USB", true); }

void TraceUsbCommand(std::span<const uint8_t> packet) {
    if (!Ready()) return;
    const Switches sw = SwitchesNow();
    const std::string start =
        Format("%s start USB Command: %s", TraceTime().c_str(), ScsiCommandName(packet.empty() ? 0 : packet[0]));
    if (!sw.blockBefore) {
        if (Level() >= 3) Emit(start);
        return;
    }
    Emit(start);
    Emit("  Command CDB             :" + HexBytes(packet.first(std::min(packet.size(), kUsbCdbLength)), "%02X") + " ");
}

void TraceAscAscq(uint8_t asc, uint8_t ascq) {
    if (!Ready()) return;
    const int code = asc * 256 + ascq;
    if (code == 0) return;
    if ((code == 0x3B09 || code == 0x3B0A) && Level() < 3) return;
    Emit(Format("ASC/ASCQ: %X (%s)", static_cast<unsigned>(code), SenseCodeName(code)));
}

void TraceSetWindow(std::span<const uint8_t> w) {
    if (!Ready()) return;
    const Switches sw = SwitchesNow();
    if (!sw.lineCheck) return;
    // Fields beyond what the caller handed over are not read.
    if (w.size() < 30) return;
    int pixels = 0;
    {
        std::lock_guard<std::mutex> lock(g_lineMutex);
        uint8_t composition = 0xFF;
        if (w.size() > 33) {
            composition = w[33];
            g_line.runLength = composition == 0;
        }
        const bool colourTriple = composition == 5 && w.size() > 60 && w[60] == 4;
        if (composition == 0) g_line.letter = 'B';
        else if (composition == 2) g_line.letter = 'G';
        else if (composition == 5) g_line.letter = colourTriple ? 'C' : 'G';
        const uint64_t xres = Be16(w, 10), yres = Be16(w, 12);
        const uint64_t width = Be32(w, 22), length = Be32(w, 26);
        pixels = static_cast<int>(std::min<uint64_t>((xres * width + 1199) / 1200, INT32_MAX));
        const int lines = static_cast<int>(std::min<uint64_t>((length * yres + 1199) / 1200, INT32_MAX));
        TraceLine("SET WINDOW requested no. of lines           = %d", lines);
        TraceLine("SET WINDOW requested no. of pixels pr. line = %d", pixels);
        TraceLine("SET WINDOW requested dpi                    = %d", static_cast<int>(xres));
        g_line.assumedWidth = colourTriple ? static_cast<int>(std::min<int64_t>(int64_t{pixels} * 3, INT32_MAX))
                                           : pixels;
    }
}

void TraceImageData(std::span<const uint8_t> data, int requested, int received, int bytesPerLine) {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    if (bytesPerLine != -1) g_line.assumedWidth = bytesPerLine;
    if (!Ready()) return;
    const Switches sw = SwitchesNow();
    if (!sw.lineCheck) return;
    if (!g_line.ring) {
        try {
            g_line.ring = std::make_unique<ImageRing>(static_cast<uint8_t>(g_line.letter), kRingBlocks * kRingBlockSize);
            g_line.ring->SetLineLength(static_cast<uint32_t>(std::max(g_line.assumedWidth, 0)));
        } catch (const std::exception&) {
            g_line.ring.reset();
        }
    }
    // Never past the caller's buffer, whatever the count says.
    const size_t n = received > 0 ? std::min(static_cast<size_t>(received), data.size()) : 0;
    const auto got = data.first(n);
    if (g_line.ring) {
        try {
            g_line.ring->Add(got.data(), got.size());
        } catch (const std::exception&) {
            g_line.ring.reset();
        }
    }
    if (received <= 0) return;
    const bool failed = g_line.runLength ? CheckRunLengthLineWidths(g_line, sw, got, requested, received)
                                         : CheckFixedLineWidth(g_line, sw, requested, received);
    if (failed && g_line.ring) {
        const std::filesystem::path file = WriteDumpFile(*g_line.ring);
        if (!file.empty()) {
            Emit(" Failed image data have been saved in the file: " + file.string());
            std::lock_guard<std::mutex> s(g_switchMutex);
            g_lastDump = file;
        }
        g_line.ring.reset();
    }
}

void ResetLineCheck() {
    {
        std::lock_guard<std::mutex> lock(g_lineMutex);
        g_line.totalLines = 0;
        g_line.firstWidth = 0;
    }
    if (Ready() && SwitchesNow().lineCheck) TraceLine("%s", "Line length checking started");
}

void ResetLineCheckState() {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    g_line = LineCheckState{};
    std::lock_guard<std::mutex> s(g_switchMutex);
    g_lastDump.clear();
}

int AssumedLineWidth() {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    return g_line.assumedWidth;
}

int TotalLines() {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    return g_line.totalLines;
}

void SetDumpFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(g_switchMutex);
    g_dumpFolder = folder;
}

std::filesystem::path LastDumpFile() {
    std::lock_guard<std::mutex> lock(g_switchMutex);
    return g_lastDump;
}

void SetBeepHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(g_switchMutex);
    g_beep = std::move(handler);
}

}  // namespace qln::cmdtrace
