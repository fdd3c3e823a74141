/*
 * Runs one stage of a chain in which each stage points to the next. Settings travel down first:
 * Init sizes the stage's buffer and camera tables, then SetupForScan derives the output line from
 * the input line and hands it on as the next stage's input. Data follows through ProcessBuffer,
 * which borrows the next stage's buffer, lets the hook IndividualProcessor work on it, submits it
 * and calls the next Process with null, meaning that the line lies in that stage's own m_Buffer.
 * These calls nest, so a line sent on is handled below before ProcessBuffer returns. Errors leave
 * through Fail as exceptions.
 */
#include "pipeline/calc/calculation.h"

#include <cstring>
#include <sstream>

#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"

namespace {
const char* BitText(bool is16) { return is16 ? "16 Bit" : "8 Bit"; }
// Copies up to the first zero or the end of the array, so an array without a terminator is not
// overrun. Characters outside ASCII become '?', and an empty text becomes "-" so that the table
// shows no blank column.
template <size_t N>
std::string Text(const char16_t (&s)[N]) {
    std::string out;
    for (size_t i = 0; i < N && s[i] != 0; ++i)
        out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    return out.empty() ? "-" : out;
}
// Pixels of a camera; 0 for a camera the record does not hold.
int PixelsOfCamera(const pipral::CImPar& p, int camera) {
    return camera >= 0 && camera < p.GetNrCam() ? p.GetPixelsPerCamera(camera) : 0;
}
// Gives a record `cameras` per-camera counts unless it has that many already.
void SetCameraCount(pipral::CImPar& p, int cameras) {
    // A record that already has the right count is left alone, so a repeated Init for the same
    // cameras does not disturb it.
    if (p.GetNrCam() == cameras)
        return;
    p.DeleteAll();
    if (cameras > 0)
        p.SetNrCam(cameras);
}
}  // namespace

using pipral::CImPar;
using pipral::CLineMask;
using pipral::IScannerData;

CCalculation::CCalculation(CLog* log) : CUnit(log), m_pErrorLog(log ? log : &g_PipralLog) {
    std::memset(&m_Buffer, 0, sizeof m_Buffer);
    // -1 marks "no exposure count" and "no start time"; ProcessBuffer treats counts below 1 as
    // absent.
    m_Buffer.UsedExposuresPerLine = -1;
    m_Buffer.ScanStartSeconds = -1.0;
    // The log level is tested first, so with logging off the ini file is not read. The switches
    // are read once here, and raising the level later does not turn them on.
    m_bLogLineInfo = g_LogLevel > 0 && ReadPipralIniFile("LOGGING", "LOG_LINE_INFO", 0, false) == 1;
    m_bLogSequenceNumber = g_LogLevel > 0 && ReadPipralIniFile("LOGGING", "LOG_SEQUENCE_NUMBER", 0, false) == 1;
    m_bLogMatlabData = g_LogLevel > 0 && ReadPipralIniFile("LOGGING", "LOG_MATLAB_DATA", 0, false) == 1;
}

CCalculation::~CCalculation() {
    // Whatever block pData holds by now is freed with delete[], so a block put in its place must
    // come from new unsigned char[].
    delete[] m_Buffer.pData;
    m_Buffer.pData = nullptr;
}

// Never returns. StateLabel and the ProcessNormal_8 group end with this call and have no return
// statement, so they depend on it.
void CCalculation::Fail(int line, const std::string& message, const char* file) {
    m_pErrorLog->Error(line, file, message);
    throw CPipralError(message);  // not reached: Error throws
}

// Falls back to the type number when no name can be found, so that a log line about an error does
// not fail for lack of a name.
std::string CCalculation::ShortName() {
    try {
        return GetCalcShortName(m_Type);
    } catch (...) {
        return std::to_string(m_Type);
    }
}

// The base has no label and throws. LogState, Init and SetupForScan call this once the log level
// is high enough; Process catches the throw and logs an empty label.
std::string CCalculation::StateLabel() { Fail(__LINE__, "Unknown calculation"); }

void CCalculation::LogState() {
    if (g_LogLevel > 0)
        m_pLog->WriteLine(StateLabel());
}

// Prefers the maximum that the concrete scanner data class offers and otherwise takes the current
// sum. Init sizes the line buffer from it, and CCalcMakeLines its remainder; without scanner data
// the answer is 0.
int64_t CCalculation::MaxTotalPixels() const {
    if (!m_pScannerData)
        return 0;
    if (auto* data = dynamic_cast<pipral::CScannerData*>(m_pScannerData))
        return data->GetMaxTotalPixels();
    return m_pScannerData->GetSumOfTotalPixels();
}

void CCalculation::Init(IScannerData* scannerData, bool input16Bit, bool calc16Bit, bool output16Bit, int calcMode,
                        bool onlyBitModes, int memoryMode) {
    m_bInput16Bit = input16Bit;
    m_bCalc16Bit = calc16Bit;
    m_bOutput16Bit = output16Bit;
    m_CalcMode = calcMode;
    m_MemoryMode = memoryMode;
    m_pBufOut = nullptr;
    // With onlyBitModes just the modes set above and the hook's own choices change. Scanner data,
    // buffer and camera tables stay as an earlier full Init left them.
    if (onlyBitModes) {
        IndividualSetBitModes();
    } else {
        m_pScannerData = scannerData;
        m_NrCameras = scannerData ? scannerData->GetNrCam() : 0;
        // The block is allocated once and kept by later calls, even when these ask for a higher
        // bit depth. SetupForScan compares the line with lBufferSize and fails if the kept block
        // is too small.
        if (!m_Buffer.pData) {
            // Bytes per pixel of the calculation: 10000 pixels take 30000 bytes at 8 bit and 60000
            // at 16 bit.
            const int64_t b = m_bCalc16Bit ? 6 : 3;
            const int64_t maxPixels = MaxTotalPixels();
            int64_t size = 0;
            switch (memoryMode) {
            case eRegular:
                size = b * maxPixels;
                break;
            case eLight: {
                // The light layout scales the line by the largest light-mode
                // resolution over the current mode's largest vertical one.
                const int64_t f = scannerData ? scannerData->GetRestrictedDpiX() : 0;
                const int64_t d = scannerData ? scannerData->GetMaxDpiY() : 0;
                // Missing scanner data also gives 0 here, so this check stands before the division
                // below.
                if (d <= 0)
                    Fail(__LINE__, "Unhandled memory mode");
                // Extra bytes per camera; the 16-bit figures are twice the 8-bit ones.
                const int64_t c = scannerData && scannerData->UsesPatchLGO() ? (m_bCalc16Bit ? 3024 : 1512)
                                                                              : (m_bCalc16Bit ? 11880 : 5940);
                // Multiplied before dividing, in 64 bits, so only the final fraction is lost. At
                // 16 bit with 10000 pixels, f 300, d 600 and two cameras at 11880: 6 * 10000 * 300
                // / 600 + 23760 = 53760 bytes.
                size = b * maxPixels * f / d + m_NrCameras * c;
                break;
            }
            case eZero:
                size = 0;
                break;
            default:
                Fail(__LINE__, "Unhandled memory mode");
            }
            // lBufferSize is a 32-bit signed field, so a larger size is refused before anything is
            // allocated or narrowed.
            if (size > 0x7FFFFFFF)
                Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)");
            if (size >= 1)
                m_Buffer.pData = new unsigned char[static_cast<size_t>(size)];
            m_Buffer.lBufferSize = static_cast<int32_t>(size >= 1 ? size : 0);
            m_Buffer.bLastBuffer = false;
            m_Buffer.lNrUsed = 0;
            m_Buffer.ReturnVal = m_Buffer.ErrVal = 0;
            m_Buffer.NrLineDelayLinesRewind = 0;
            m_Buffer.UsedExposuresPerLine = -1;
        }
        SetCameraCount(m_ImParsInput, m_NrCameras);
        SetCameraCount(m_ImParsOutput, m_NrCameras);
        if (scannerData)
            scannerData->GetFilterPars(&m_FilterPars);
        const size_t n = static_cast<size_t>(m_NrCameras > 0 ? m_NrCameras : 0);
        // One entry per camera. SetupForScan takes its loop count from the length of m_FirstPixel,
        // so Init has to run before it.
        m_FirstPixel.assign(n, 0);
        m_LastPixel.assign(n, 0);
        m_FirstByte.assign(n, 0);
        m_LastByte.assign(n, 0);
        // The hook comes last because it may use what was set above: CCalcMakeLines calls
        // MaxTotalPixels, which needs m_pScannerData.
        IndividualInit(false);
    }
    if (g_LogLevel > 1)
        m_pLog->WriteLine(StateLabel() + "  Input : " + BitText(m_bInput16Bit) + ",  Calc : " + BitText(m_bCalc16Bit) +
                          ",  Output : " + BitText(m_bOutput16Bit));
}

void CCalculation::LogParameterTable() {
    const CImPar& i = m_ImParsInput;
    const CImPar& o = m_ImParsOutput;
    std::ostringstream t;
    auto row = [&](const char* name, auto a, auto b) { t << "\n" << name << a << "  /  " << b; };
    t << "                              (input/output)";
    row("    actualPixelsPerLine     : ", i.actualPixelsPerLine, o.actualPixelsPerLine);
    row("    bytesPerLine            : ", i.bytesPerLine, o.bytesPerLine);
    row("    factor8Bit              : ", i.factor8Bit, o.factor8Bit);
    row("    light cycle mode        : ", i.lightCycleMode, o.lightCycleMode);
    row("    light cycle lines       : ", i.lightCycleLines, o.lightCycleLines);
    row("    light cycle mask        : ", i.lightCycleMask, o.lightCycleMask);
    row("    colorsPerPixel          : ", i.colorsPerPixel, o.colorsPerPixel);
    row("    width                   : ", i.width, o.width);
    row("    offset_x                : ", i.offset_x, o.offset_x);
    row("    offset_y                : ", i.offset_y, o.offset_y);
    row("    height                  : ", i.height, o.height);
    row("    dpi_x                   : ", i.dpi_x, o.dpi_x);
    row("    requested_dpi_x         : ", i.requested_dpi_x, o.requested_dpi_x);
    row("    dpi_y                   : ", i.dpi_y, o.dpi_y);
    row("    requested_dpi_y         : ", i.requested_dpi_y, o.requested_dpi_y);
    // An output type without a name is printed as UNKNOWN; otherwise the exception would stop
    // SetupForScan merely because the table is being logged.
    auto typeName = [](int v) -> std::string {
        try {
            return ConvertOutputTypeToString(v);
        } catch (...) {
            return "UNKNOWN";
        }
    };
    row("    outputType              : ", typeName(i.outputType), typeName(o.outputType));
    row("    colorSpace              : ", i.colorSpace, o.colorSpace);
    row("    saturationLevel         : ", i.saturationLevel, o.saturationLevel);
    row("    scanWithoutLight        : ", i.scanWithoutLight, o.scanWithoutLight);
    row("    adaptScanSpeed          : ", i.adaptScanSpeed, o.adaptScanSpeed);
    row("    warmupBeforeScan        : ", i.warmupBeforeScan, o.warmupBeforeScan);
    row("    multiExposuresPerLine   : ", i.multiExposuresPerLine, o.multiExposuresPerLine);
    row("    filepath           : ", Text(i.filepath), Text(o.filepath));
    row("    ICCpath            : ", Text(i.ICCpath), Text(o.ICCpath));
    t << "\n    bigTiff            : " << (i.bigTiff ? "true" : "false");
    m_pLog->WriteLine(t.str());
}

// Sets this stage up and then the stages after it, each getting the previous one's output record.
// A nonzero result from the hook keeps the later stages from being set up and is returned;
// otherwise the result comes from further down the chain.
int CCalculation::SetupForScan(CImPar& imPar, CLineMask* lineMask) {
    if (g_LogLevel > 1)
        m_pLog->WriteLine(StateLabel() + "SetupForScan: ");
    // One space per type number, so LineInfoLog shifts each type by its own width; type 5 is
    // indented by five spaces.
    m_Indent.assign(static_cast<size_t>(m_Type > 0 ? m_Type : 0), ' ');
    m_ImParsInput = imPar;
    // The output starts as a copy, so a stage whose hook changes nothing describes its input
    // unchanged. The copy is made before the hook runs, so what the hook does to the input record
    // does not reach the output by itself.
    m_ImParsOutput = m_ImParsInput;
    m_LineCount = 0;
    m_NrStartSeconds = m_NrEndSeconds = m_NrPerformanceSeconds = -1.0;
    m_ByteCount = 0;
    m_NrLines = 0;
    int result = IndividualSetupForScan(lineMask);
    const int f = m_bOutput16Bit ? 2 : 1;
    // Derived after the hook from the fields it may have changed, and it replaces any bytesPerLine
    // set there. With 16-bit output, 5000 pixels and 3 colours it is 2 * 5000 * 3 = 30000.
    m_ImParsOutput.bytesPerLine = f * m_ImParsOutput.actualPixelsPerLine * m_ImParsOutput.colorsPerPixel;
    m_ImParsOutput.factor8Bit = f;
    if (m_ImParsInput.perCameraLayout) {
        const int n = static_cast<int>(m_FirstPixel.size());
        for (int c = 0; c < n; ++c) {
            // The cameras lie side by side. Counts of 100, 0 and 50 give the ranges 0 to 99, 100
            // to 99 and 100 to 149: an empty camera ends one before it starts, and the next one
            // still begins at the right pixel.
            m_FirstPixel[c] = c == 0 ? 0 : m_LastPixel[c - 1] + 1;
            m_LastPixel[c] = m_FirstPixel[c] + PixelsOfCamera(m_ImParsInput, c) - 1;
            const int unit = m_ImParsInput.factor8Bit * m_ImParsInput.colorsPerPixel;
            // Byte offsets of the first and last pixel. m_LastByte is where the last pixel starts,
            // not its final byte: pixel 99 with a unit of 3 gives 297.
            m_FirstByte[c] = m_FirstPixel[c] * unit;
            m_LastByte[c] = m_LastPixel[c] * unit;
        }
    }
    if (g_LogLevel > 1)
        LogParameterTable();
    // Checked before the next stage is set up. In eZero mode Init gives the stage no block, so
    // there is nothing to compare with.
    if (m_MemoryMode != eZero && m_Buffer.lBufferSize < m_ImParsOutput.bytesPerLine) {
        if (g_LogLevel > 0) {
            m_pLog->WriteLine("Calculation : m_ImParsOutput.bytesPerLine: " + std::to_string(m_ImParsOutput.bytesPerLine));
            m_pLog->WriteLine("Calculation : m_Buffer.lBufferSize: " + std::to_string(m_Buffer.lBufferSize));
        }
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)");
    }
    if (result == 0 && m_pNext)
        result = m_pNext->SetupForScan(m_ImParsOutput, lineMask);
    m_SavedExposures = -1;
    m_LineInfoCounter = 0;
    int active = 0;
    for (int c = 0; c < m_ImParsInput.GetNrCam(); ++c)
        active += PixelsOfCamera(m_ImParsInput, c) > 0 ? 1 : 0;
    // Set only now, after the hook and the later stages have been set up, so a hook that reads it
    // during setup sees the value of the previous scan. It is also true when no camera has pixels.
    m_bByPassCalculations = active <= 1;
    if (m_bByPassCalculations && g_LogLevel > 2) {
        m_pLog->WriteLine("Calculation: " + ShortName());
        m_pLog->WriteLine("  nrActiveCameras: " + std::to_string(active));
        m_pLog->WriteLine("  m_bByPassCalculations: " + std::to_string(m_bByPassCalculations ? 1 : 0));
    }
    return result;
}

// Restarts the chain for another scan with the parameters of the last SetupForScan. An exception
// from the hook is replaced by a general error, so its own message does not reach the caller.
int CCalculation::QuickSetupForScan() {
    m_LineCount = 0;
    m_LineInfoCounter = 0;
    m_SavedExposures = -1;
    int result;
    try {
        result = IndividualQuickSetupForScan();
    } catch (...) {
        if (g_LogLevel > 0) {
            m_pLog->WriteLine("Caught ERROR in CCalculation::QuickSetupForScan");
            m_pLog->WriteLine("  m_Type: " + ShortName());
        }
        Fail(__LINE__, "Caught ERROR in CCalculation::QuickSetupForScan");
    }
    if (result == 0 && m_pNext)
        result = m_pNext->QuickSetupForScan();
    return result;
}

int CCalculation::SetOddEvenPixels(int type, unsigned char* list, int length) {
    const size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
    // Rounds up to a multiple of 8: a list of 13 takes 16 bytes, of which the last three stay 0.
    // The next stage is given the padded list and the length 16.
    const size_t allocated = (wanted + 7) & ~static_cast<size_t>(7);
    m_OddEvenPixels.assign(allocated, 0);
    // Without a list the entries stay zero, and a length of 0 or less leaves nothing to copy.
    if (list && wanted)
        std::memcpy(m_OddEvenPixels.data(), list, wanted);
    return m_pNext ? m_pNext->SetOddEvenPixels(type, m_OddEvenPixels.data(), static_cast<int>(allocated)) : 0;
}

// Hands out the same m_Buffer on each call, so a line must be dealt with before the next one is
// written. ReturnVal and ErrVal keep their old contents here; ProcessBuffer sets both after
// borrowing.
tBuffer* CCalculation::AllocateWriteBuffer() {
    m_Buffer.UsedExposuresPerLine = -1;
    m_Buffer.lNrUsed = 0;
    m_Buffer.bLastBuffer = false;
    m_Buffer.NrLineDelayLinesRewind = 0;
    return &m_Buffer;
}

tBuffer* CCalculation::AllocateReadBuffer(int) { return &m_Buffer; }

// Process logs with tag 1 and each round of ProcessBuffer with tag 2. Both raise the same counter,
// so it runs faster than the number of lines.
void CCalculation::LineInfoLog(const tBuffer* buffer, const char* tag) {
    if (!m_bLogLineInfo || !buffer)
        return;
    const std::string prefix = FormatLinePrefix(SystemTicks100ns());
    std::string text;
    if (buffer->bLastBuffer)
        text += prefix + " LAST BUFFER IN (" + tag + "): " + ShortName() + "\n";
    ++m_LineInfoCounter;
    text += prefix + " LineCounter (" + tag + ") " + m_Indent + ShortName() + ": " + std::to_string(m_LineInfoCounter) +
            "\n";
    m_pLog->WriteRaw(text);
}

// Entry for one buffer; null means the one the previous stage has written into m_Buffer. Because
// the calls nest, an exception from a late stage passes through the Process of each base stage
// above it, and each logs its own label before failing again.
void CCalculation::Process(tBuffer* in) {
    try {
        LineInfoLog(in ? in : &m_Buffer, "1");
        ProcessBuffer(in, true, false);
    } catch (...) {
        if (g_LogLevel > 0) {
            std::string label;
            // StateLabel may throw as well; the label then stays empty and the error is still
            // reported below.
            try {
                label = StateLabel();
            } catch (...) {
            }
            m_pLog->WriteLine(" Caught ERROR in CCalculation::Process, type: " + label);
        }
        Fail(__LINE__, "Caught ERROR in CCalculation::Process");
    }
}

void CCalculation::ReturnBlocks() { m_Spare.Return(); }

// Passes the input's block to the next stage in place of copying the line, using two exchanges
// through m_Spare. It works only while the hook runs, since ProcessBuffer sets m_pBufIn just for
// that call. On false the line has not been moved on and the caller must write the output itself.
bool CCalculation::MoveLineOn(eOutLine size) {
    tBuffer* in = m_pBufIn;
    const int32_t inBytes = m_ImParsInput.bytesPerLine, outBytes = m_ImParsOutput.bytesPerLine;
    const bool sizeFits = size == eOutLine::eSame      ? outBytes == inBytes
                          : size == eOutLine::eShorter ? outBytes <= inBytes
                                                       : outBytes >= inBytes;
    if (!in || !m_pBufOut || !m_pInputOwner || !m_pNext || !in->pData || in->lNrUsed <= 0 || !sizeFits)
        return false;
    // The blocks change places while the lBufferSize fields are not touched here, so both blocks
    // must have the same size.
    const int32_t capacity = in->lBufferSize;
    // A longer line must fit the block it is written into.
    if (capacity != m_pBufOut->lBufferSize || (size == eOutLine::eLonger && outBytes > capacity) ||
        !m_Spare.Fit(capacity) ||
        !m_pInputOwner->ExchangeReadBlock(in, m_Spare.block, capacity))
        return false;
    if (!m_pNext->ExchangeWriteBlock(m_pBufOut, m_Spare.block, capacity)) {
        m_pInputOwner->ExchangeReadBlock(in, m_Spare.block, capacity);  // the line goes back
        return false;
    }
    return true;
}

// Handles one input, in several rounds if the hook asks for it. Each round borrows an output
// buffer, copies the input's header to it, runs the hook and sends the result on. With a null
// input, m_Buffer is read.
void CCalculation::ProcessBuffer(tBuffer* in, bool produce, bool again) {
    // Lines are counted, not buffers: a buffer that only carries a result or
    // the end of the scan is no line.
    const bool line = (in ? in : &m_Buffer)->lNrUsed > 0;
    do {
        m_pBufOut = nullptr;
        tBuffer* q = in ? in : &m_Buffer;
        LineInfoLog(q, "2");
        const bool hasData = q->lNrUsed > 0;
        // A buffer with neither data nor the end mark gets no output buffer here. If it carries a
        // code, the code travels in the separate empty buffer further down.
        if ((produce || again) && (hasData || q->bLastBuffer) && m_pNext) {
            m_pBufOut = m_pNext->AllocateWriteBuffer();
            if (!m_pBufOut)
                Fail(__LINE__, "No output buffer");
        }
        if (m_pBufOut) {
            // Preset to a full line; a hook that holds its line back can set it to 0, and the line
            // is then not forwarded.
            m_pBufOut->lNrUsed = hasData ? m_ImParsOutput.bytesPerLine : 0;
            std::memcpy(m_pBufOut->LineInfo, q->LineInfo, sizeof q->LineInfo);
            m_pBufOut->bLastBuffer = q->bLastBuffer;
            m_pBufOut->ReturnVal = q->ReturnVal;
            m_pBufOut->ErrVal = q->ErrVal;
            m_pBufOut->ScanStartSeconds = q->ScanStartSeconds;
            m_pBufOut->NrLineDelayLinesRewind = q->NrLineDelayLinesRewind;
            const int32_t exposures = q->UsedExposuresPerLine;
            // An exposure count that arrived while there was no output buffer is put on the next
            // output without one of its own, once. If 2 was saved and the next line brings -1,
            // that line leaves with 2 and the saved value returns to -1.
            if (m_SavedExposures > 0 && exposures < 1) {
                m_pBufOut->UsedExposuresPerLine = m_SavedExposures;
                m_SavedExposures = -1;
            } else {
                m_pBufOut->UsedExposuresPerLine = exposures;
            }
        } else if (m_SavedExposures <= 0) {
            m_SavedExposures = q->UsedExposuresPerLine;
        }
        // The hook learns from `again` that it is called once more for the
        // input it asked to see again.
        m_pBufIn = q;
        // Without data or end mark the hook is skipped and `again` becomes false, which ends the
        // loop.
        again = (hasData || q->bLastBuffer) && IndividualProcessor(q->pData, again, produce);
        m_pBufIn = nullptr;
        // Submitted before the next Process(nullptr), which reads the line from its own buffer.
        if (m_pBufOut && m_pNext)
            m_pNext->SubmitWriteBuffer();
        // Codes count wherever they sit, so that a result or an error reaches the end of the chain
        // even when no line goes with it.
        const bool codes = (m_pBufOut && (m_pBufOut->ReturnVal || m_pBufOut->ErrVal)) || q->ReturnVal || q->ErrVal ||
                           m_Buffer.ReturnVal || m_Buffer.ErrVal;
        // The end of the scan goes on even when the stage held its line back.
        const bool forward =
            (m_pBufOut && ((produce && m_pBufOut->lNrUsed > 0) || m_pBufOut->bLastBuffer)) || codes;
        if (forward && m_pNext) {
            if (m_pBufOut) {
                m_pNext->Process(nullptr);
            } else {
                // Something has to go on although no output buffer was borrowed: an empty one is
                // sent that carries only the header values.
                tBuffer* out = m_pNext->AllocateWriteBuffer();
                if (!out)
                    Fail(__LINE__, "No output buffer");
                const tBuffer* src = in ? in : &m_Buffer;
                out->lNrUsed = 0;
                out->ErrVal = src->ErrVal;
                out->ReturnVal = src->ReturnVal;
                out->bLastBuffer = src->bLastBuffer;
                out->ScanStartSeconds = src->ScanStartSeconds;
                out->NrLineDelayLinesRewind = src->NrLineDelayLinesRewind;
                out->UsedExposuresPerLine = src->UsedExposuresPerLine;
                m_pNext->SubmitWriteBuffer();
                m_pNext->Process(nullptr);
            }
        }
    } while (again);
    // Outside the loop, so an input that took three rounds still counts as one line.
    if (line)
        ++m_LineCount;
}

int CCalculation::GetType() { return m_Type; }

// The resolution and line length are those of the input. While both times hold their reset value
// the duration is 0.
void CCalculation::GetProcessedInfo(tProcessedInfo* info) {
    if (!info)
        return;
    info->bytes = m_ByteCount;
    info->startSeconds = m_NrStartSeconds;
    info->endSeconds = m_NrEndSeconds;
    info->durationSeconds = m_NrEndSeconds - m_NrStartSeconds;
    info->lines = m_NrLines;
    info->dpiY = m_ImParsInput.dpi_y;
    info->bytesPerLine = m_ImParsInput.bytesPerLine;
}

void CCalculation::SetScanStartInfo(const unsigned char*) {}

// This and the next three bodies throw. A stage that picks one of them through ChooseUsualVariant
// has to supply its own.
bool CCalculation::ProcessNormal_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalculation::ProcessNormal_8 in abstract class");
}
bool CCalculation::ProcessNormal_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalculation::ProcessNormal_16 in abstract class");
}
bool CCalculation::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalculation::ProcessSSE2_8 in abstract class");
}
bool CCalculation::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalculation::ProcessSSE2_16 in abstract class");
}

void CCalculation::SetupParallel(int) {}

// The table holds pairs, 8 bit before 16 bit, for modes 0, 1 and 2. Modes outside that range are
// clamped, so mode 7 at 16 bit gives 2 * 2 + 1 = 5, the last entry. m_CalcMode and m_bCalc16Bit
// must be set before the call.
void CCalculation::ChooseVariant(const tVariant table[6]) {
    int mode = m_CalcMode < 0 ? 0 : (m_CalcMode > 2 ? 2 : m_CalcMode);
    m_pVariant = table[2 * mode + (m_bCalc16Bit ? 1 : 0)];
}

void CCalculation::ChooseUsualVariant() {
    // Modes 1 and 2 share the SSE2 functions.
    static const tVariant usual[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessSSE2_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessSSE2_16};
    ChooseVariant(usual);
}

void CCalculation::LogRunsParallel() {
    if (g_LogLevel > 2)
        m_pLog->WriteLine("Calculation " + ShortName() + " runs parallel: " + (m_bRunsParallel ? "YES" : "NO"));
}

// Turns a last buffer that reports the end of data, with no byte counted so far, into the "no
// data" result and clears its error. The bytes of the buffer itself must have been counted before
// the call, or a scan delivered in a single buffer would pass for an empty one.
void CCalculation::CheckNoData(tBuffer* buffer) {
    if (buffer && buffer->bLastBuffer && buffer->ErrVal == kErrValEndOfData && m_ByteCount == 0) {
        buffer->ReturnVal = kReturnValNoData;
        buffer->ErrVal = 0;
        if (g_LogLevel > 2)
            m_pLog->WriteLine(
                "The scanner has not delivered data at all during the scan, even though the scan has finished correctly.");
    }
}

namespace {
// The integer division cuts ticks of 100 ns to whole milliseconds: 12345678 ticks become 1234 ms,
// so 1.234 seconds.
double NowSeconds() { return static_cast<double>(SystemTicks100ns() / 10000) / 1000.0; }
}  // namespace

// Uses the same start and end fields that GetProcessedInfo reports, so a measurement overwrites
// the times of a scan.
void CCalculation::MeasurePerformance() {
    m_NrStartSeconds = NowSeconds();
    const int kind = GetType();
    // These types are not run: they get equal start and end times and a duration of 0.
    if (kind == 1 || kind == 11 || kind == 12 || kind == 18 || kind == 27) {
        m_pLog->WriteLine(std::string("Disabled calculation type: ") + ConvertCalcToString(kind));
        m_NrEndSeconds = m_NrStartSeconds;
        m_NrPerformanceSeconds = 0;
        return;
    }
    DoPerformanceTest();
    m_NrEndSeconds = NowSeconds();
    m_NrPerformanceSeconds = m_NrEndSeconds - m_NrStartSeconds;
    if (g_LogLevel > 0) {
        m_pLog->WriteLine(std::string("Calculation type: ") + ConvertCalcToString(kind));
        m_pLog->WriteLine("  m_NrPerformanceSeconds  : " + std::to_string(m_NrPerformanceSeconds));
        m_pLog->WriteLine("");
    }
}

// Runs the hook 5000 times on a line of repeating values 0 to 255. An exception is logged and goes
// no further, so MeasurePerformance still records a time.
void CCalculation::DoPerformanceTest() {
    constexpr int kBytes = 1500000;
    const char* name = "";
    try {
        name = ConvertCalcToString(GetType());
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("Started calculation type: ") + name);
        std::vector<unsigned char> line(kBytes), out(kBytes);
        for (int i = 0; i < kBytes; ++i)
            line[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
        tBuffer record{};
        record.pData = out.data();
        record.lBufferSize = kBytes;
        tBuffer* saved = m_pBufOut;
        // The hook writes through m_pBufOut, which points at a local record here. It is put back
        // on both ways out, or it would dangle once this function ends.
        m_pBufOut = &record;
        try {
            for (int n = 0; n < 5000; ++n) {
                bool produce = false;
                IndividualProcessor(line.data(), false, produce);
            }
        } catch (...) {
            m_pBufOut = saved;
            throw;
        }
        m_pBufOut = saved;
    } catch (...) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("Error occurred in DoPerformanceTest, m_Type: ") + name);
    }
}
