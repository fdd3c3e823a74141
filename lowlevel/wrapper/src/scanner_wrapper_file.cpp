/*
 * Serves flash commands from a flash file on disc and passes other commands on to CScannerWrapper.
 * The four scan methods first make sure a file base is known, then check m_flashOnDisc and the
 * command, and work on m_flashFile. SetFlashFile chooses that file, so it has to run before a
 * command can reach the right one. The same selection decides in MustForwardFlashCommand whether a
 * command handled by the file goes to the scanner as well.
 */
#include "wrapper/scanner_wrapper_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/trace_stream.h"
#include "platform/regular_file.h"
#include "scanner/scanner_results.h"
#include "wrapper/special_flash_access.h"

namespace qln::lowlevel {
namespace {

constexpr int kFlashMode = 1;
constexpr int kControlBuffer = 0xA0;
constexpr int kDataBuffer = 0xA1;
constexpr int kStateBuffer = 0xA2;
// Buffer ids in this range carry the data type: 0xB2 is type 2, 0xBF is type 15.
constexpr int kFirstTypeBuffer = 0xB0;
constexpr int kLastTypeBuffer = 0xBF;
constexpr int kTimestampDataType = 0xFD;
constexpr int kTimestampReadQualifier = 5;
constexpr int kTimestampWriteQualifier = 0x22;
constexpr size_t kMaxFileName = 255;

}  // namespace

// Bit 0 of the position puts D in the first letter, bit 1 in the second, so 1 gives DU and 2 gives
// UD. Values outside 0 to 3 give XX, never null.
const char* LampPositionName(int position) {
    static constexpr const char* kNames[] = {"UU", "DU", "UD", "DD"};
    return position >= 0 && position < 4 ? kNames[position] : "XX";
}

CScannerWrapperFile::CScannerWrapperFile(QlnLowLevelScannerInterface* wrapped, IWrapperEnvironment* environment)
    : CScannerWrapper(wrapped, environment) {}

CScannerWrapperFile::~CScannerWrapperFile() = default;

// Set again before each file change, because one m_flashFile serves whatever index is passed. The
// lambda holds the environment's address, so the environment must outlive the target.
void CScannerWrapperFile::LogTo(int n) {
    IWrapperEnvironment* env = &Environment();
    m_flashFile.SetLogTarget([env, n](const std::string& text) { env->PipelineLog(n, false, text, std::nullopt); });
}

// An empty base is accepted and means that none is known yet. A refused base also drops the
// earlier one, so EnsureFlashFileBase asks again.
bool CScannerWrapperFile::SetFlashBase(const std::string& base) {
    if (!base.empty() && !IsValidFlashFileBase(base)) {
        TraceLine(1, " Flash file base refused: ", base);
        m_base.clear();
        return false;
    }
    m_base = base;
    return true;
}

bool CScannerWrapperFile::GetFlashFileBase(std::string& base) const {
    base = m_base;
    return true;
}

// With base /d/SN1/flash_SN1, cycle 2, flash 1 and position 3 select /d/SN1/flash_SN1_2_1_DD.txt;
// cycle 0 leaves the flash number out, as in flash_SN1_0_UU.txt. The return value only tells
// whether the file exists now: the path is set either way.
bool CScannerWrapperFile::SetFlashFile(int cycle, int flash, int position, bool& ok) {
    ok = true;
    char name[kMaxFileName + 1];
    if (cycle < 0) {
        m_flashFile.SetGlobal(true);
        std::snprintf(name, sizeof(name), "%s_global.txt", m_base.c_str());
    } else {
        m_flashFile.SetGlobal(false);
        if (cycle == 0)
            std::snprintf(name, sizeof(name), "%s_%d_%s.txt", m_base.c_str(), 0, LampPositionName(position));
        else
            std::snprintf(name, sizeof(name), "%s_%d_%d_%s.txt", m_base.c_str(), cycle, flash,
                          LampPositionName(position));
        // Not touched for the global file, so that UnsetGlobalFlashFile can return to the earlier
        // flash and position.
        m_flash = flash;
        m_position = static_cast<uint8_t>(position);
    }
    m_cycle = cycle;
    m_flashFile.SetPath(name);
    m_flashFile.LogText(std::string("SetFlashFile: ") + name);
    struct stat st {};
    return ::stat(name, &st) == 0;
}

bool CScannerWrapperFile::SetGlobalFlashFile() {
    m_savedCycle = m_cycle;
    bool ok = false;
    SetFlashFile(-1, 0, 0, ok);
    return true;
}

bool CScannerWrapperFile::UnsetGlobalFlashFile() {
    bool ok = false;
    SetFlashFile(m_savedCycle, m_flash, m_position, ok);
    return true;
}

void CScannerWrapperFile::GetFlashFileSelection(int& cycle, int& flash, int& position, std::string& path,
                                                bool& global) const {
    cycle = m_cycle;
    flash = m_flash;
    position = m_position;
    path = m_flashFile.Path();
    global = m_flashFile.IsGlobal();
}

// Meant for two calls: a null buffer puts the file size in length, then a call with a buffer reads
// that many bytes from the start.
bool CScannerWrapperFile::ReadFlashFile(uint8_t* buffer, uint32_t& length) {
    const std::string& path = m_flashFile.Path();
    if (buffer == nullptr) {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return false;
        length = static_cast<uint32_t>(st.st_size);
        return true;
    }
    struct stat st {};
    int err = 0;
    const int fd = plat::OpenRegularFileForRead(path, st, err);
    if (fd < 0)
        return false;
    uint32_t got = 0;
    // One read may deliver less than asked for, so the loop goes on; a signal is retried, while
    // end of file or an error leaves got short and the result false.
    while (got < length) {
        const ssize_t n = ::read(fd, buffer + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    ::close(fd);
    return got == length;
}

// The default ISpecialFlashAccess returns an empty base, which leaves m_base empty, and the next
// command asks again. A base once set is kept for later calls with any index.
void CScannerWrapperFile::EnsureFlashFileBase(int n) {
    if (!m_base.empty())
        return;
    std::string base;
    std::string folder;
    SpecialFlashAccess().GetFlashFilePaths(n, base, folder);
    SetFlashBase(base);
}

// Every condition must hold, including cycle 0 and position 0 (UU). The default environment is no
// factory station, so with it the file alone handles the command.
bool CScannerWrapperFile::MustForwardFlashCommand(int n) {
    IWrapperEnvironment& env = Environment();
    return env.FactoryStation() && m_forward && env.HasConfigurationManager(n) && env.SupportsFlashFilesOnDisc(n) &&
           m_cycle == 0 && m_position == 0;
}

int CScannerWrapperFile::scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) {
    EnsureFlashFileBase(index);
    if (m_flashOnDisc && dataType == kTimestampDataType && qualifier == kTimestampReadQualifier) {
        struct stat st {};
        if (m_flashFile.Path().empty() || ::stat(m_flashFile.Path().c_str(), &st) != 0)
            return kScanInternalError;
        // The scanner hands out up to length bytes; the text is closed with a
        // zero byte only where the buffer has room for it.
        int read = 0;
        int result = m_flashFile.ReadSFPart(kTimestampEntry, data, 0, length, read);
        if (result == 0 && data != nullptr && read < length)
            data[read] = 0;
        if (received != nullptr)
            *received = read;
        return result;
    }
    int result = CScannerWrapper::scanRead(index, data, length, dataType, qualifier, received);
    if (received != nullptr && *received > length) {
        if (CTraceStream* trace = GetTraceStream()) {
            char line[128];
            std::snprintf(line, sizeof(line), "ERROR: scanRead returned more data than requested: %d > %d\n",
                          *received, length);
            trace->Write(line);
        }
    }
    return result;
}

int CScannerWrapperFile::scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) {
    EnsureFlashFileBase(index);
    if (m_flashOnDisc && dataType == kTimestampDataType && qualifier == kTimestampWriteQualifier) {
        LogTo(index);
        // A failed file write does not keep the command from the scanner; if both fail, the file's
        // error is returned.
        const int fileResult = m_flashFile.WriteSFPart(kTimestampEntry, data, 0, length);
        if (!MustForwardFlashCommand(index))
            return fileResult;
        const int scannerResult = CScannerWrapper::scanSend(index, data, length, dataType, qualifier);
        return fileResult != 0 ? fileResult : scannerResult;
    }
    return CScannerWrapper::scanSend(index, data, length, dataType, qualifier);
}

int CScannerWrapperFile::scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    EnsureFlashFileBase(index);
    if (!m_flashOnDisc || mode != kFlashMode || length <= 0 || data == nullptr)
        return CScannerWrapper::scanWriteBuffer(index, data, mode, bufferId, offset, length);

    int fileResult = 0;
    if (bufferId == kControlBuffer) {
        const int command = data[0];
        switch (command) {
        case 1:
            // Chooses the type for later writes to kDataBuffer, which do not name one themselves.
            if (length >= 2)
                m_currentType = data[1];
            break;
        case 2:
        case 3:
        case 4:
            break;
        case 5:
        case 7:
            LogTo(index);
            if (length >= 2)
                fileResult = m_flashFile.ClearSF(static_cast<int>(data[1]));
            break;
        case 6:
        case 8:
            LogTo(index);
            // The types start at byte 2: {6, 0, 1, 2} clears type 1, then type 2, and stops at the
            // first error.
            for (int i = 2; i < length && fileResult == 0; ++i)
                fileResult = m_flashFile.ClearSF(static_cast<int>(data[i]));
            break;
        default:
            return CScannerWrapper::scanWriteBuffer(index, data, mode, bufferId, offset, length);
        }
    } else if (bufferId == kDataBuffer) {
        LogTo(index);
        fileResult = m_flashFile.WriteSFPart(m_currentType, data, offset, length);
    } else if (bufferId >= kFirstTypeBuffer && bufferId <= kLastTypeBuffer) {
        LogTo(index);
        fileResult = m_flashFile.WriteSFPart(bufferId - kFirstTypeBuffer, data, offset, length);
    } else {
        return CScannerWrapper::scanWriteBuffer(index, data, mode, bufferId, offset, length);
    }
    if (!MustForwardFlashCommand(index))
        return fileResult;
    const int scannerResult = CScannerWrapper::scanWriteBuffer(index, data, mode, bufferId, offset, length);
    return fileResult != 0 ? fileResult : scannerResult;
}

int CScannerWrapperFile::scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    EnsureFlashFileBase(index);
    if (!m_flashOnDisc || mode != kFlashMode || data == nullptr)
        return CScannerWrapper::scanReadBuffer(index, data, mode, bufferId, offset, length);

    int fileResult = 0;
    if (bufferId == kControlBuffer && length == 4) {
        uint32_t size = 0;
        // Here offset carries the data type, not a position. The size goes out highest byte first,
        // so 150 becomes 00 00 00 96.
        fileResult = m_flashFile.GetSFSize(offset, size);
        data[0] = static_cast<uint8_t>(size >> 24);
        data[1] = static_cast<uint8_t>(size >> 16);
        data[2] = static_cast<uint8_t>(size >> 8);
        data[3] = static_cast<uint8_t>(size);
    } else if (bufferId == kStateBuffer && length == 1) {
        data[0] = 1;
    } else if (bufferId >= kFirstTypeBuffer && bufferId <= kLastTypeBuffer) {
        int read = 0;
        fileResult = m_flashFile.ReadSFPart(bufferId - kFirstTypeBuffer, data, offset, length, read);
        // ReadSFPart may succeed with fewer bytes; here a short read is an error and replaces the
        // code it returned.
        if (read < length)
            fileResult = kFlashReadBufferFailed;
    } else {
        return CScannerWrapper::scanReadBuffer(index, data, mode, bufferId, offset, length);
    }
    if (!MustForwardFlashCommand(index))
        return fileResult;
    return CScannerWrapper::scanReadBuffer(index, data, mode, bufferId, offset, length);
}

}  // namespace qln::lowlevel
