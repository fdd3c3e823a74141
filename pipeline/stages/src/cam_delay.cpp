// Camera delay: every camera's pixels held back by its delay in scan lines.
#include <cmath>
#include <cstring>

#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

namespace {
// Each camera has a ring of lines that takes in its part of the incoming line and gives back the
// part from as many lines ago as its delay. Memory for the rings is reserved when the camera
// delays are notified, sized for the largest delay allowed; set-up for a scan then converts the
// delays to the scan's resolution and checks that they fit. Process counts lines and lets output
// through once the longest delay has been filled, while ProcessLine cuts the line into camera
// parts. The bit modes must be set before the rings are built, because they decide the bytes per
// pixel.
constexpr const char* kFile = "CalcCamDelay";
}  // namespace

CCalcCamDelay::CCalcCamDelay(CLog* log, int calcType, CSharedMemory* memory, int pipe)
    : CCalculation(log), m_pMemory(memory), m_Pipe(pipe) {
    m_Type = calcType;
}

CCalcCamDelay::~CCalcCamDelay() { FreeRings(); }

// Blocks lying inside the shared memory are left alone; the others are released here. Clearing the
// list also drops the rings, which work on these blocks.
void CCalcCamDelay::FreeRings() {
    for (auto& d : m_pCamDelayData)
        if (d.block && !(m_pMemory && m_pMemory->Contains(d.block))) DeleteNotSharedMemory(m_pMemory, &d.block);
    m_pCamDelayData.clear();
}

// Input of 8 bits stays 8-bit in calculation and is widened on its way through the ring if the
// output is 16-bit. Input of 16 bits passes as it is, and a step down to 8 bits is refused.
void CCalcCamDelay::IndividualSetBitModes() {
    if (!m_bInput16Bit) {
        m_bCalc16Bit = false;
        m_bWiden = m_bOutput16Bit;
    } else if (m_bOutput16Bit) {
        m_bCalc16Bit = true;
        m_bWiden = false;
    } else {
        Fail(__LINE__, "No downgrade 16/8 Bit modes done by CCalcCamDelay", kFile);
    }
    m_CalcMode = 0;
    ChooseUsualVariant();
}

// With onlyBitModes the existing rings are kept. If wider samples no longer fit in them, the check
// at set-up for a scan refuses the scan.
void CCalcCamDelay::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (!onlyBitModes) Notify(eCameraCoarseDelay);
}

void CCalcCamDelay::BuildRings() {
    FreeRings();
    // If the scanner data is of another class, the delays keep their defaults and the pixel count
    // below is 0. In regular mode no block is then reserved, so only a delay of 0 can pass at
    // set-up.
    auto* data = dynamic_cast<CScannerData*>(m_pScannerData);
    const int n = m_pScannerData ? m_pScannerData->GetNrCam() : 0;
    m_pCamDelayData.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        tCamDelayData& d = m_pCamDelayData[i];
        if (data) data->GetResultingCamDelay(i, &d.m_DelayOpticalRes);
        if (g_LogLevel > 2)
            m_pLog->WriteLine("m_pCamDelayData[iCamNr].m_DelayOpticalRes: " + std::to_string(d.m_DelayOpticalRes));
        const int minOptical = data ? data->GetMinOpticalResolution() : 0;
        int capacity = 100;
        // Short delays get room for 100 lines. Otherwise the largest delay, in hundredths of a
        // millimetre (2540 to the inch), is turned into lines at the optical resolution, rounded,
        // with 128 lines to spare: 5080 at 600 dpi gives 1200 + 128 = 1328.
        if (!(d.m_DelayOpticalRes < minOptical / 2))
            capacity = static_cast<int>(m_pScannerData->GetCameraDelay_100mm() / 2540.0 *
                                            m_pScannerData->GetRealOpticalResolution() +
                                        0.5 + 128);
        // Both sides are in lines at optical resolution here; this has to come before the light
        // mode scales the capacity down.
        if (capacity < d.m_DelayOpticalRes) {
            if (g_LogLevel > 0) {
                m_pLog->WriteLine("Camera delay values are too high!");
                m_pLog->WriteLine("  m_pCamDelayData[" + std::to_string(i) +
                                  "].m_DelayOpticalRes: " + std::to_string(d.m_DelayOpticalRes));
                m_pLog->WriteLine("  MaxDelay: " + std::to_string(capacity));
            }
            Fail(__LINE__, "Camera delay values are too high!", kFile);
        }
        // The ring holds 16-bit lines when the stage widens 8-bit input.
        const size_t sampleBytes = (m_bCalc16Bit || m_bWiden) ? 6 : 3;
        // In this method sampleBytes covers a whole pixel of three colours, not one sample as in
        // the set-up and in ProcessLine.
        const size_t maxPixels = data ? static_cast<size_t>(data->GetMaxNrPixels(i)) : 0;
        switch (m_MemoryMode) {
        case eRegular:
            d.m_LengthOfLine = maxPixels * sampleBytes;
            break;
        // Light mode reserves only what the restricted resolution needs, in line length as well as
        // in number of lines. The extra 1512 or 756 bytes are 252 pixels at 6 or 3 bytes, times
        // the number of cameras.
        case eLight: {
            const int maxDpiY = m_pScannerData->GetMaxDpiY();
            const int restricted = m_pScannerData->GetRestrictedDpiX();
            if (maxDpiY <= 0) Fail(__LINE__, "Unhandled memory mode", kFile);
            d.m_LengthOfLine = maxPixels * sampleBytes * static_cast<size_t>(restricted) / static_cast<size_t>(maxDpiY) +
                               static_cast<size_t>((sampleBytes == 6 ? 1512 : 756) * n);
            // Multiplied before dividing to keep the precision, and one line is added for what the
            // division cuts off: 1328 lines at 300 of 600 dpi become 664 + 1 = 665.
            capacity = capacity * restricted / maxDpiY + 1;
            break;
        }
        // Without ring memory, a scan whose delay is above 0 for any camera is refused at set-up.
        case eZero:
            d.m_LengthOfLine = 0;
            capacity = 0;
            break;
        default:
            Fail(__LINE__, "Unhandled memory mode", kFile);
        }
        d.capacity = capacity;
        // Widened to 64 bits before multiplying, so that the product is not cut off in int.
        const uint64_t blockLength = static_cast<uint64_t>(capacity) * d.m_LengthOfLine;
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("--CamDelay start alloc, iCamNr: " + std::to_string(i) +
                              " LengthOfBlock: " + std::to_string(blockLength));
            m_pLog->WriteLine("     m_pCamDelayData[iCamNr].m_LengthOfLine: " + std::to_string(d.m_LengthOfLine));
            m_pLog->WriteLine("     MaxDelay: " + std::to_string(capacity));
        }
        if (blockLength > 0) {
            char base[64];
            // Camera number and memory mode are part of the name, so each camera asks for its own
            // block, and one mode does not ask for the block of another, differently sized.
            std::snprintf(base, sizeof base, "CamDelay%d_mm%d", i, m_MemoryMode);
            const std::string name = StageBlockName(base, m_Type, m_Pipe);
            d.block = m_pMemory ? m_pMemory->GetMemory(blockLength, name.c_str())
                                : new unsigned char[static_cast<size_t>(blockLength)];
            // The shared memory may return null; new throws instead.
            if (!d.block) Fail(__LINE__, "Camera delay values are too high!", kFile);
            if (g_LogLevel > 2) m_pLog->WriteLine("--CamDelay ready alloc, iCamNr: " + std::to_string(i));
        }
    }
}

// A changed delay rebuilds the rings and loses their contents. A new mode only rereads the optical
// resolution and the delays and rewinds the rings, keeping their memory unless there are none yet.
// Other notifications are ignored.
void CCalcCamDelay::Notify(int notification) {
    if (notification == eCameraCoarseDelay || notification == eCameraFineDelay) {
        BuildRings();
    } else if (notification == eMode) {
        if (m_pCamDelayData.empty()) BuildRings();
        m_OpticalResolution = m_pScannerData ? m_pScannerData->GetOpticalResolution() : 0;
        auto* data = dynamic_cast<CScannerData*>(m_pScannerData);
        for (size_t i = 0; i < m_pCamDelayData.size(); ++i) {
            if (data) data->GetResultingCamDelay(static_cast<int>(i), &m_pCamDelayData[i].m_DelayOpticalRes);
            m_pCamDelayData[i].ring.Rewind();
        }
    }
}

int CCalcCamDelay::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.multiExposuresPerLine > 1)
        Fail(__LINE__, "CCalcCamDelay delay does not support more than 1 exposure per line", kFile);
    // Makes up for a mode notification that has not come yet; without the optical resolution the
    // conversion below would give a delay of 0.
    if (m_OpticalResolution <= 0) Notify(eMode);
    m_LineCounter = 0;
    m_MaxCurrentDelay = 0;
    const int X = m_ImParsInput.dpi_x, Y = m_ImParsInput.dpi_y;
    const size_t sampleBytes = m_bCalc16Bit ? 2 : 1;
    for (size_t j = 0; j < m_pCamDelayData.size(); ++j) {
        tCamDelayData& d = m_pCamDelayData[j];
        double exact;
        // When y is finer than x, the delay is asked for at the y resolution and scaled from the
        // resolution it was given for. Otherwise the delay at optical resolution is scaled.
        if (X < Y) {
            int related = 0;
            double delay = 0;
            m_pScannerData->GetCamDelay(static_cast<int>(j), Y, &related, &delay);
            if (g_LogLevel > 2) {
                m_pLog->WriteLine("Different resolutions in x and y directions: ");
                m_pLog->WriteLine("  Related dpi y: " + std::to_string(related));
                m_pLog->WriteLine("  Related delay: " + std::to_string(delay));
            }
            exact = related > 0 ? Y * delay / related : 0.0;
        } else {
            exact = m_OpticalResolution > 0 ? Y * d.m_DelayOpticalRes / m_OpticalResolution : 0.0;
        }
        // Only whole lines can be held back. With Y = 1200 and a delay of 33.3 related to 600 dpi,
        // exact is 66.6 and 67 lines are used.
        d.m_DelayCurrentRes = static_cast<int>(exact + 0.5);
        // The rounding error, converted back to lines at optical resolution and positive when the
        // camera is held back too long. For 67 instead of 66.6 at Y = 1200 and 600 dpi optical it
        // is 0.4 * 600 / 1200 = 0.2.
        d.NotHonouredDelay = Y > 0 ? (d.m_DelayCurrentRes - exact) * m_OpticalResolution / Y : 0.0;
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("  m_pCamDelayData[" + std::to_string(j) + "].m_DelayCurrentRes = " +
                              std::to_string(d.m_DelayCurrentRes));
            m_pLog->WriteLine("    m_pCamDelayData[" + std::to_string(j) + "].NotHonouredDelay: " +
                              std::to_string(d.NotHonouredDelay));
        }
        m_MaxCurrentDelay = std::max(m_MaxCurrentDelay, d.m_DelayCurrentRes);
        d.m_NrPixels = CamPixels(m_ImParsInput, static_cast<int>(j));
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("  Camera Delay: ");
            m_pLog->WriteLine("    m_pCamDelayData[iCamNr].m_NrPixels: " + std::to_string(d.m_NrPixels));
        }
        // A delay the ring has no room for (above its capacity, or any delay
        // without rings) is refused here rather than overrunning the ring.
        const size_t inBytes = static_cast<size_t>(d.m_NrPixels) * m_ImParsInput.colorsPerPixel * sampleBytes;
        // The ring stores widened lines, which take twice the bytes of the input.
        const size_t lineBytes = m_bWiden ? 2 * inBytes : inBytes;
        // A delay equal to the capacity still fits. A camera without delay needs no ring, so the
        // length of its line does not matter.
        const bool fits = d.m_DelayCurrentRes >= 0 && d.m_DelayCurrentRes <= d.capacity &&
                          (d.m_DelayCurrentRes == 0 || lineBytes <= d.m_LengthOfLine);
        if (!fits) {
            if (g_LogLevel > 0) {
                m_pLog->WriteLine("Camera delay values are too high!");
                m_pLog->WriteLine("  MaxDelay: " + std::to_string(d.capacity));
            }
            Fail(__LINE__, "Camera delay values are too high!", kFile);
        }
        std::span<uint8_t> block;
        if (d.block) block = {d.block, static_cast<size_t>(d.capacity) * d.m_LengthOfLine};
        // A camera without delay is given an empty block even if it owns one.
        if (!d.ring.Setup(d.capacity, d.m_DelayCurrentRes, inBytes, m_bWiden, d.m_DelayCurrentRes > 0 ? block : std::span<uint8_t>{}))
            Fail(__LINE__, "Camera delay values are too high!", kFile);
    }
    if (g_LogLevel > 2) m_pLog->WriteLine("  m_MaxCurrentDelay: " + std::to_string(m_MaxCurrentDelay));
    // The first lines only fill the rings and give no output: 1000 lines with a longest delay of
    // 67 leave 933. A height of 0 or less is left as it is.
    if (m_ImParsOutput.height > 0) m_ImParsOutput.height -= m_MaxCurrentDelay;
    return 0;
}

// The delays stay as computed by the full set-up. The line count and the rings must restart
// together, otherwise lines of the scan before would come out.
int CCalcCamDelay::IndividualQuickSetupForScan() {
    m_LineCounter = 0;
    for (auto& d : m_pCamDelayData) d.ring.Rewind();
    return 0;
}

void CCalcCamDelay::Process(tBuffer* in) {
    // A line the last buffer carries comes in as any other line: it gives an
    // output line only once the rings are filled (the end would otherwise
    // take out a slot this scan never filled).
    if (ProcessCarriedLastApart(in ? *in : m_Buffer, [this](tBuffer* b) { Process(b); })) return;
    try {
        const tBuffer* q = in ? in : &m_Buffer;
        // Remembered here because ProcessLine gets only a pointer and has to compare the length
        // with what the cameras need.
        m_InBytes = q->lNrUsed;
        if (q->lNrUsed > 0) ++m_LineCounter;
        ProcessBuffer(in, m_LineCounter > m_MaxCurrentDelay || q->bLastBuffer, false);
    } catch (...) {
        // Whatever was thrown leaves this stage as its own failure.
        if (g_LogLevel > 0) m_pLog->WriteLine(" Caught ERROR in CCalcCamDelay::Process");
        Fail(__LINE__, "Caught ERROR in CCalcCamDelay::Process", kFile);
    }
}

bool CCalcCamDelay::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

bool CCalcCamDelay::ProcessLine(unsigned char* data) {
    const size_t sampleBytes = m_bCalc16Bit ? 2 : 1;
    const size_t outFactor = m_bWiden ? 2 : 1;
    size_t total = 0;
    for (const auto& d : m_pCamDelayData)
        total += static_cast<size_t>(d.m_NrPixels) * m_ImParsInput.colorsPerPixel * sampleBytes;
    // The end-of-scan call carries no line: nothing to store.
    if (!data || total == 0 || m_InBytes <= 0) return false;
    // A longer input line is accepted; only the first `total` bytes are used.
    if (static_cast<size_t>(m_InBytes) < total)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    // A widened line needs twice the input bytes in the output buffer.
    if (m_pBufOut && static_cast<size_t>(m_pBufOut->lBufferSize) < total * outFactor)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    // Where the line can move on, the cameras without delay stay where they
    // are and the delayed ones change places with their rings' lines.
    if (!m_bWiden)
        MoveLineOn();
    // x counts input bytes. With 8-bit colour being widened, a camera behind one of 100 pixels is
    // read from byte 300 and written from byte 600.
    size_t x = 0;
    for (auto& d : m_pCamDelayData) {
        const size_t bytes = static_cast<size_t>(d.m_NrPixels) * m_ImParsInput.colorsPerPixel * sampleBytes;
        // While the rings are filling there may be no output buffer. The span then stays empty,
        // but the line must still be pushed, or the delay would come out wrong.
        std::span<uint8_t> out;
        if (m_pBufOut) out = {m_pBufOut->pData + x * outFactor, bytes * outFactor};
        d.ring.Push({data + x, bytes}, out);
        x += bytes;
    }
    return false;
}

// Both depths share one routine, as the samples are only moved or widened; the byte counts follow
// from the bit modes.
bool CCalcCamDelay::ProcessNormal_8(unsigned char* data, bool&) { return ProcessLine(data); }
bool CCalcCamDelay::ProcessNormal_16(unsigned char* data, bool&) { return ProcessLine(data); }
// The SSE2 variants fail as soon as they are called, so this stage can run only with the normal
// ones.
bool CCalcCamDelay::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcCamDelay::ProcessSSE2_8 is not yet implemented", kFile);
}
bool CCalcCamDelay::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcCamDelay::ProcessSSE2_16 is not yet implemented", kFile);
}

}  // namespace pipral::stages
