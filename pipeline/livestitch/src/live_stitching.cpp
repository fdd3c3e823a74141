// The live stitching stage: the pipeline's buffers on one side, the stitch
// filter's line interface on the other.
#include "pipeline/livestitch/live_stitching.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/processing/stage_rules.h"

using namespace LiveStitch;

namespace LiveStitch {

// Stores a 4-byte count, then the floats, then one byte per valid flag, each at its own offset in
// LineInfo. The shortest of both vectors and kMaxBoundaries sets the count, so 3 values with 2
// flags store 2 entries. ReadLiveStitchInfo depends on the same layout.
void WriteLiveStitchInfo(tBuffer& buffer, const std::vector<float>& values, const std::vector<bool>& valid) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>({values.size(), valid.size(), kMaxBoundaries}));
    std::memcpy(buffer.LineInfo + kLineInfoWordOffset, &n, 4);
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(buffer.LineInfo + kLineInfoValueOffset + 4 * i, &values[static_cast<size_t>(i)], 4);
        buffer.LineInfo[kLineInfoValidOffset + i] = valid[static_cast<size_t>(i)] ? 1 : 0;
    }
}

int ReadLiveStitchInfo(const tBuffer& buffer, std::vector<float>& values, std::vector<bool>& valid) {
    int32_t n = 0;
    std::memcpy(&n, buffer.LineInfo + kLineInfoWordOffset, 4);
    // The count is whatever bytes the buffer holds, so it is limited before it sizes the vectors
    // and drives the loop: -1 becomes 0, and a large number becomes kMaxBoundaries.
    n = std::clamp<int32_t>(n, 0, kMaxBoundaries);
    values.assign(static_cast<size_t>(n), 0.f);
    valid.assign(static_cast<size_t>(n), false);
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(&values[static_cast<size_t>(i)], buffer.LineInfo + kLineInfoValueOffset + 4 * i, 4);
        valid[static_cast<size_t>(i)] = buffer.LineInfo[kLineInfoValidOffset + i] != 0;
    }
    return n;
}

}  // namespace LiveStitch

namespace {
// A settings text read as a number: text that is not one gives 0.
float SettingNumber(const char* key, const char* def) {
    const std::string text = ReadPipralIniText("EXTRAS", key, def, 100);
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}
}  // namespace

// Without an exchange from outside the stage uses its own. Both filters are built from m_exchange,
// not from the parameter, so m_exchange has to be declared before them in the class.
CLiveStitchCalcFilter::CLiveStitchCalcFilter(int id, tLiveStitchExchange* exchange, CLog* log, const int& iLaser,
                                             const bool& laserOnly, const bool& fastMode)
    : CCalculation(log),
      m_id(id),
      m_exchange(exchange ? exchange : &m_ownExchange),
      m_iLaser(iLaser),
      m_laserOnly(laserOnly),
      m_fastMode(fastMode),
      m_filter(id, m_exchange, iLaser, laserOnly, fastMode),
      m_fastFilter(id, m_exchange, iLaser, laserOnly, fastMode) {
    m_Type = pipral::eLS;
}

CLiveStitchCalcFilter::~CLiveStitchCalcFilter() = default;

void CLiveStitchCalcFilter::IndividualInit(bool) {}

CStitchFilter& CLiveStitchCalcFilter::ActiveFilter() {
    return m_fastMode ? static_cast<CStitchFilter&>(m_fastFilter) : m_filter;
}

// The stage is the receiver behind its own filter, and this sizes m_sinkLine for one output line.
// Only the two 16-bit kinds are taken: 1000 pixels need 2000 bytes for kind 4 and 6000 for kind 5.
QlnResult CLiveStitchCalcFilter::BeginImage(int kind, int width, int, int, const uint8_t*, int) {
    int bytes;
    if (kind == 4)
        bytes = 2;
    else if (kind == 5)
        bytes = 6;
    else
        return kResultInvalidArg;
    if (width < 0)
        return kResultInvalidArg;
    m_sinkLineLength = width * bytes;
    m_sinkLine.assign(static_cast<size_t>(m_sinkLineLength), 0);
    return 0;
}

QlnResult CLiveStitchCalcFilter::PutLine() {
    // Only marks the line as waiting. The copy is made in IndividualProcessor, once there is an
    // output buffer to put it in.
    m_linePending = true;
    return 0;
}

int CLiveStitchCalcFilter::IndividualSetupForScan(pipral::CLineMask* lineMask) {
    m_totalActive = 0;
    const size_t cams = static_cast<size_t>(std::max(m_NrCameras, 0));
    m_leftRandom.assign(cams, 0);
    m_rightRandom.assign(cams, 0);
    m_active.assign(cams, 0);
    if (g_LogLevel > 2) {
        char text[200];
        std::snprintf(text, sizeof text, "LiveStitching Setup:%p id=%d iLaser=%d laserOnly=%d fastMode=%d",
                      static_cast<void*>(lineMask), m_id, m_iLaser, m_laserOnly ? 1 : 0, m_fastMode ? 1 : 0);
        m_pLog->WriteLine(text);
    }
    for (size_t j = 0; j < cams; ++j) {
        const int cam = static_cast<int>(j);
        m_leftRandom[j] = lineMask ? lineMask->GetNrRandomPixels(cam, pipral::eLeft) : 0;
        m_rightRandom[j] = lineMask ? lineMask->GetNrRandomPixels(cam, pipral::eRight) : 0;
        // A camera the input parameters don't know counts as 0 pixels wide. The sum becomes the
        // image width given to the filter, so three cameras of 5000 pixels make 15000.
        m_active[j] = cam < m_ImParsInput.GetNrCam() ? m_ImParsInput.GetPixelsPerCamera(cam) : 0;
        m_totalActive += m_active[j];
        if (g_LogLevel > 2)
            m_pLog->WriteLine(std::to_string(j) + " " + std::to_string(m_leftRandom[j]) + " " +
                              std::to_string(m_rightRandom[j]) + " " + std::to_string(m_active[j]));
    }
    return IndividualQuickSetupForScan();
}

// Works with the per-camera arrays and the total width that IndividualSetupForScan filled, so that
// one must have run before this is called by itself.
int CLiveStitchCalcFilter::IndividualQuickSetupForScan() {
    // Nobody would measure: the other pipes would wait for a measurement that
    // never comes.
    if (!m_exchange->HasPipe(m_iLaser)) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("LiveStitching Setup: laser cycle " + std::to_string(m_iLaser) +
                              " is none of the pipes, scan refused");
        return static_cast<int>(kResultFail);
    }
    CImageReceiver* sink = this;
    // The toggler goes between filter and stage only when the input and output bit depths differ;
    // otherwise the filter feeds the stage directly.
    if (m_bInput16Bit != m_bOutput16Bit) {
        m_toggler.SetNext(this);
        sink = &m_toggler;
    }
    m_filter.SetNext(sink);
    m_fastFilter.SetNext(sink);
    const int cams = static_cast<int>(m_active.size());
    m_filter.SetCameras(cams, m_active, m_rightRandom, m_leftRandom);
    m_fastFilter.SetCameras(cams, m_active, m_rightRandom, m_leftRandom);

    // The kind joins colors and depth: one color gives 1 or 4, three colors give 2 or 5, the
    // higher number for 16-bit input. Other color counts refuse the scan.
    int kind;
    if (m_ImParsInput.colorsPerPixel == 1)
        kind = m_bInput16Bit ? 4 : 1;
    else if (m_ImParsInput.colorsPerPixel == 3)
        kind = m_bInput16Bit ? 5 : 2;
    else
        return static_cast<int>(kResultFail);

    const std::string folder = GetPipralDataFolder() + "/Pipral/";
    // Only the pipe whose id is the laser cycle reads the dump setting; for the others it is 0 and
    // both file names stay empty. The two low bits are separate switches, so 3 turns on both
    // dumps.
    const int dump = m_iLaser == m_id ? ReadPipralIniFile("LOGGING", "LOG_LIVE_STITCH", 0, false) : 0;
    m_filter.SetSettings(SettingNumber("LS_RATIO", "4.0"), SettingNumber("LS_DIST", "9.0"),
                         SettingNumber("LS_DIF", "2.0"));
    const std::string id = std::to_string(m_id);
    CStitchFilter& f = ActiveFilter();
    f.SetDumpFiles(folder, (dump & 1) ? "LiveStitch" + id + ".tif" : "", (dump & 2) ? "LiveStitch" + id : "");
    m_linesFed = 0;
    m_flushing = false;
    const QlnResult r = f.BeginImage(kind, m_totalActive, 0, m_ImParsInput.dpi_x, nullptr, 0);
    // Cleared here so that a line still marked from an earlier scan is not handed out as the first
    // one of this scan.
    m_linePending = false;
    return static_cast<int>(r);
}

// Lines leave later than they enter, because the filter holds some back. An ordinary buffer feeds
// one line; the last buffer feeds its own line if it has one, then pushes out what the filter
// still holds, and only then goes on as the end of the scan.
void CLiveStitchCalcFilter::Process(tBuffer* in) {
    tBuffer* b = in ? in : &m_Buffer;
    m_pCurrent = b;
    if (!b->bLastBuffer) {
        ProcessBuffer(b, m_linePending, false);
        return;
    }
    if (b->lNrUsed > 0 && b->pData) {
        // The chain's first stage hands the scan's last line in the last
        // buffer: it goes through the filter like every other line.
        tBuffer line = *b;
        // IndividualProcessor feeds nothing from a buffer marked as last, so the line travels in a
        // copy without that mark.
        line.bLastBuffer = false;
        line.ReturnVal = 0;
        line.ErrVal = 0;
        m_pCurrent = &line;
        ProcessBuffer(&line, m_linePending, false);
        m_pCurrent = b;
    }
    if (g_LogLevel > 2)
        m_pLog->WriteLine("CLiveStitchCalcFilter flushing start, m_id: " + std::to_string(m_id));
    // The flush loop reuses this buffer and overwrites its fields, so they are kept here and put
    // back before the end of the scan is passed on.
    const tBuffer saved = *b;
    CStitchFilter& f = ActiveFilter();
    m_flushing = true;
    // Repeats the last line until as many lines came out as went in: with 100 fed and 60 passed
    // on, 40 repeats are needed if each pushes one out. The guard stops after RingLength() + 1
    // rounds even if nothing comes out. A scan without lines skips the loop.
    for (int guard = 0; m_linesFed > 0 && f.PassedOn() < m_linesFed && guard <= f.RingLength(); ++guard) {
        b->pData = const_cast<unsigned char*>(f.LastLine());
        b->bLastBuffer = false;
        b->ReturnVal = 0;
        b->ErrVal = 0;
        b->ScanStartSeconds = -1.0;
        b->lNrUsed = m_ImParsInput.bytesPerLine;
        if (!b->pData)
            break;
        // An output buffer only when a line waits for it.
        ProcessBuffer(b, m_linePending, false);
    }
    m_flushing = false;
    f.ReleaseImage();
    *b = saved;
    // An output buffer is asked for in any case, since the end of the scan has to go on even when
    // no line is waiting.
    ProcessBuffer(b, true, false);
    if (g_LogLevel > 2)
        m_pLog->WriteLine("CLiveStitchCalcFilter flushing end, m_id: " + std::to_string(m_id));
}

// First empties m_sinkLine into the output buffer, then feeds the input line. The order matters,
// because the filter's PutLine can fill m_sinkLine again before it returns.
bool CLiveStitchCalcFilter::IndividualProcessor(unsigned char* data, bool again, bool& produce) {
    if (m_linePending) {
        if (m_pBufOut) {
            tBufferCopy(m_pBufOut, 0, m_sinkLine.data(), m_sinkLineLength, m_pLog);
            // The line the filter passed on travels in this buffer, also the
            // scan's last one, which carries no input line of its own.
            const int32_t capacity = m_pBufOut->lBufferSize;
            // The used length never exceeds the buffer: a 6000-byte line in a 4096-byte buffer is
            // reported as 4096.
            m_pBufOut->lNrUsed = std::min(m_sinkLineLength, capacity);
        }
        m_linePending = false;
    }
    if (again || (m_pCurrent && m_pCurrent->bLastBuffer))
        return false;
    CStitchFilter& f = ActiveFilter();
    uint8_t* line = f.GetLineBuffer();
    if (!line)
        Fail(__LINE__, "CLiveStitchCalcFilter: no line buffer of the filter", "CalcLiveStitching");
    const size_t bytes = static_cast<size_t>(std::max(f.LineBytes(), 0));
    const size_t have = data ? std::min(bytes, static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0))) : 0;
    // During the flush, data can be the filter's own last line, so source and target may overlap;
    // memmove allows that.
    if (have)
        std::memmove(line, data, have);
    // A short or absent input line is filled up with zeros, so no pixels of an earlier line remain
    // in the filter's buffer.
    if (have < bytes)
        std::memset(line + have, 0, bytes - have);
    // Repeated lines of the flush are not counted, or the number that the flush loop waits for
    // would move away with each round.
    if (!m_flushing)
        ++m_linesFed;
    const QlnResult r = f.PutLine();
    if (r != 0)
        Fail(__LINE__, "CLiveStitchCalcFilter: the stitch filter failed (" + std::to_string(r) + ")",
             "CalcLiveStitching");
    if (m_pBufOut) {
        const auto& avg = f.Averages();
        const size_t n = std::min<size_t>(f.Areas().size(), kMaxBoundaries);
        std::vector<float> values(n);
        std::vector<bool> valid(n);
        const float dpi = static_cast<float>(m_ImParsInput.dpi_x);
        for (size_t i = 0; i < n; ++i) {
            // Each area has two neighboring averages, left at 2 * i and right at 2 * i + 1.
            const tStitchMeasure& L = avg[2 * i];
            const tStitchMeasure& R = avg[2 * i + 1];
            // The factor 0.25 gives half the mean of the a and b differences. With both
            // differences 4 at 600 dpi this is 8 * 0.25 * 2.7 / 600 = 0.009.
            values[i] = ((L.b - R.b) + (L.a - R.a)) * 0.25f * 2.7f / dpi;
            // One unlocked side is enough to make the boundary invalid; its value is still
            // written, so readers must look at the flag.
            valid[i] = (L.flag & kMeasureLocked) && (R.flag & kMeasureLocked);
        }
        WriteLiveStitchInfo(*m_pBufOut, values, valid);
    }
    // Tells the caller whether this input line made the filter pass one on; it stays false while
    // the filter holds its lines back.
    produce = m_linePending;
    return false;
}

void RegisterLiveStitchStage() {
    RegisterStageCreator(pipral::eLS, [](const tStageSettings& s) -> CCalculation* {
        // These are static because the stage receives references, which must stay valid after this
        // function has returned.
        static const int kPipeZero = 0;
        static const bool kOff = false, kOn = true;
        auto* data = dynamic_cast<pipral::CScannerData*>(s.data);
        const int& laser = data ? *data->GetLaserCycleRef() : kPipeZero;
        const bool& fast = data ? *data->GetFastModeRef() : kOff;
        const bool& laserOnly = s.data ? *s.data->GetLiveStitchLaserOnlyRef() : kOn;
        // The run record is cast without a check, so it must be a tLiveStitchExchange or null;
        // with null the stage falls back to its own exchange.
        auto* stage = new CCalcLiveStitching(s.chainIndex, static_cast<tLiveStitchExchange*>(s.runRecord), s.log,
                                             laser, laserOnly, fast);
        stage->SetRunsParallel(s.runsParallel);
        return stage;
    });
}
