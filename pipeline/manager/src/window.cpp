// Scan window adaptation: the client's SET WINDOW checked against the model
// and rewritten with what the scanner must really do; black and white
// points; the check of the parameters at set-up; the mode choice.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "manager_internal.h"
#include "pipeline/manager/set_window_parms.h"
#include "pipeline/manager/sws_manager.h"
#include "pipeline/processing/sws.h"
#include "pipeline/split/super_sws.h"

using namespace manager_detail;
using namespace nsCSIL;
using pipral::IScannerData;

namespace {

// This is 67,108,864 lines. The raw height is tested against it with both signs while still a
// double, because converting a double outside the int range is undefined.
constexpr double kMaxScanLines = 1 << 26;

// Each label belongs to the key at the same index in kInputKeys. The output report in
// SetWindowBuffer also picks labels by number (0 to 10), so a moved entry changes that report too.
const char* const kInputLines[] = {
    "  setwindow: dpi_x                      : ", "  setwindow: dpi_y                      : ",
    "  setwindow: width                      : ", "  setwindow: length                     : ",
    "  setwindow: offset_x                   : ", "  setwindow: offset_y                   : ",
    "  setwindow: speed                      : ", "  setwindow: bitsPerPixel               : ",
    "  setwindow: colorspace                 : ", "  setwindow: imageComposition           : ",
    "  setwindow: colorComposition           : "};
// The input report loops over the size of this table, so a key added here needs a label at the
// same index or the loop reads past the labels.
const int kInputKeys[] = {eDpiX, eDpiY, eWidth, eLength, eOffsetX, eOffsetY, eSpeed, eBitsPerPixel,
                          eColorSpace, eImageComposition, eColorComposition};
const char* const kLaterLines[] = {
    "  setwindow: light cycle mode           : ", "  setwindow: light cycle lines          : ",
    "  setwindow: light cycle mask           : ", "  setwindow: scanWithoutLight           : ",
    "  setwindow: AdaptScanSpeed             : ", "  setwindow: WarmupBeforeScanning       : ",
    "  setwindow: MultiExposuresPerLine      : "};
const int kLaterKeys[] = {eLightCycleMode, eLightCycleLines, eLightCycleMask, eScanWithoutLight,
                          eAdaptScanSpeed, eWarmupBeforeScanning, eMultiExposuresPerLine};

// Writes just the fields that the window reports as available. It has no log level check of its
// own; both callers test Above(1) first.
void LogLater(CLog* log, const CSetWindowParms& w) {
    for (size_t i = 0; i < std::size(kLaterKeys); ++i)
        if (w.IsAvailable(kLaterKeys[i]))
            log->WriteLine(Cat(kLaterLines[i], w.GetValue(kLaterKeys[i])));
}

}  // namespace

// Works on a private copy of the list and returns 0 or a refusal code. Members such as
// m_ScanParameters and the volatile list are changed along the way, so after a refusal they
// already hold values from the refused window. The steps depend on their order: bit depth needs
// the restricted resolution, the mode needs the bit depth, and the line counts need the mode.
int CSWS_Manager::SetWindowBuffer(unsigned char* buffer, int length) {
    if (Above(2))
        m_pLog->WriteLine("CSWS_Manager::SetWindowBuffer");
    IScannerData* d = Data0();

    // 2: light cycles, read directly from the list.
    uint8_t lcMode = 0, lcLines = 1;
    uint32_t lcMask = 0;
    // This runs before the length is validated, so it needs its own guard: the last mask byte has
    // index 88, hence 89 bytes. A null or shorter buffer gives mode 0, one line and an empty mask.
    if (buffer && length >= 89) {
        lcMode = buffer[83];
        lcLines = buffer[84];
        // The mask is stored high byte first, so the bytes 0, 0, 1, 2 give 258. The cast before
        // each shift keeps a high first byte from being shifted into the sign bit of an int.
        lcMask = (static_cast<uint32_t>(buffer[85]) << 24) | (static_cast<uint32_t>(buffer[86]) << 16) |
                 (static_cast<uint32_t>(buffer[87]) << 8) | buffer[88];
    }
    m_LightCycleMask = lcMask;
    if (m_pVAD) {
        if (auto* super = GetSuperVAD())
            super->SetSplitMode(lcMode != 0, lcLines, static_cast<int>(lcMask));
        m_pVAD->ResetCalculationLinks();
    }
    // Must precede the volatile list, whose eLGO and eLGO2 entries are taken from m_FunctionalList
    // just below.
    CheckForFunctionality();

    // 3: the volatile list starts afresh for every window.
    for (int i = 0; i < 32; ++i) m_CalcVolatileEnableList[i] = eFE;
    // These four start switched off and are turned on by the step that finds a need for them: the
    // scalers in step 13, eDWNS in step 22 and eC2G in step 23.
    for (int k : {eDWNS, eSCA1, eC2G, eSCA2}) m_CalcVolatileEnableList[k] = eFD;
    m_CalcVolatileEnableList[eLGO] = m_FunctionalList[eLGO] ? eFE : eFD;
    m_CalcVolatileEnableList[eLGO2] = m_FunctionalList[eLGO2] ? eFE : eFD;
    // Step 11 overrides this entry for colour and for most grey windows. The value set here
    // survives just for grey on a colour-only scanner that has eC2G in its add list.
    m_CalcVolatileEnableList[eLD] = m_AddList[eLD] ? eFE : eFD;

    // 4
    if (!buffer || length < m_MinSetWindowSize || length > m_MaxSetWindowSize || length > 0xFFFF) {
        // The 0xFFFF limit protects the cast to uint16_t in the next step: a length of 65,636
        // would turn into 100 there, while the copy would still write all the bytes.
        if (Above(0))
            m_pLog->WriteLine(Cat("  Error in SetWindowBuffer length: ", length));
        return kSetWindowRefused;
    }

    // 5
    auto w = std::make_unique<CSetWindowParms>(static_cast<uint16_t>(length));
    w->InitParameters();
    std::copy(buffer, buffer + length, w->Buffer());
    w->ReadFromBuffer();
    if (Above(1)) {
        m_pLog->WriteLine("Input : ");
        for (size_t i = 0; i < std::size(kInputKeys); ++i)
            m_pLog->WriteLine(Cat(kInputLines[i], w->GetValue(kInputKeys[i])));
        LogLater(m_pLog, *w);
    }

    // 6: Drumel
    const bool drumel = m_pConfMgr && m_pConfMgr->SIM_GetSimType() == 18;
    // This overrides the volatile entries alone. m_FunctionalList stays as it is, so step 12 can
    // still decide for patch pre-lines.
    if (drumel && (w->GetValue(eByte63) != 0 || w->GetValue(eSpeed) == 255))
        m_CalcVolatileEnableList[eLGO] = m_CalcVolatileEnableList[eLGO2] = eFD;

    // 7
    m_setWindowSpeed = w->IsAvailable(eSpeed) ? w->GetValue(eSpeed) : 255;
    m_ScanParameters.width = w->GetValue(eWidth);

    // 8
    if (int r = CheckWidthAndResolutionLimits(w->GetValue(eDpiX), w->GetValue(eDpiY), w->GetValue(eWidth)))
        return r;
    const int composition = w->GetValue(eImageComposition);
    // Past this check composition is 2 or 5, so later steps may take anything but 2 as colour. The
    // call also stores colorsPerPixel, which steps 15, 17, 19 and 21 read.
    if (int r = CheckImageCompositionAndBitMode(composition, w->GetValue(eBitsPerPixel)))
        return r;

    // 9: light-off bits for braille, the five low bits always set.
    if (w->IsAvailable(eByPassSelection)) {
        int bypass = w->GetValue(eByPassSelection);
        // Captures bypass by reference, so the same lambda prints the value before and after the
        // change.
        auto logBypass = [&](const char* title) {
            if (!Above(2))
                return;
            m_pLog->WriteLine(Cat(title, bypass));
            m_pLog->WriteLine(Cat("  light off 0x20      : ", (bypass >> 5) & 1));
            m_pLog->WriteLine(Cat("  light off 0x40      : ", (bypass >> 6) & 1));
        };
        logBypass("byPassSelection before: ");
        // Bits are only added, so those set by the client survive. A client value of 0 with
        // m_bBrailleTop set becomes 0x5F, and m_LightOffSelection, which takes bits 5 and 6,
        // becomes 2.
        if (m_bBrailleBottom)
            bypass |= 0x20;
        if (m_bBrailleTop)
            bypass |= 0x40;
        bypass |= 0x1F;
        w->SetValue(eByPassSelection, bypass);
        m_LightOffSelection = static_cast<uint8_t>((bypass >> 5) & 3);
        logBypass("byPassSelection after: ");
    }

    // 10
    if (length >= 89) {
        // The length thresholds in this step rise with the position of the field in the list. A
        // window too short to hold a field does not write the matching member.
        m_ScanParameters.lightCycleMode = static_cast<uint8_t>(w->GetValue(eLightCycleMode));
        m_ScanParameters.lightCycleLines = static_cast<uint8_t>(w->GetValue(eLightCycleLines));
        m_ScanParameters.lightCycleMask = static_cast<uint32_t>(w->GetValue(eLightCycleMask));
    }
    if (length >= 91)
        m_ScanParameters.scanWithoutLight = w->GetValue(eScanWithoutLight) != 0;
    if (length >= 92)
        m_ScanParameters.adaptScanSpeed = w->GetValue(eAdaptScanSpeed) != 0;
    if (length >= 93)
        m_ScanParameters.warmupBeforeScan = w->GetValue(eWarmupBeforeScanning) != 0;
    if (length >= 94)
        m_ScanParameters.multiExposuresPerLine = static_cast<uint8_t>(w->GetValue(eMultiExposuresPerLine));
    // Default for grey and starting value for colour, where step 11 replaces it with 0, 1 or 255.
    m_ScanParameters.colorSpace = 1;

    // 11
    if (composition == 2) {
        // Grey needs no colour conversion. Line delay correction goes off too, unless the scanner
        // delivers colour only and eC2G makes the grey: step 23 then scans three colours, which
        // still have to be aligned.
        m_CalcVolatileEnableList[eCSC] = eFD;
        if (!(d->GetModeSupport() == pipral::eColorOnly && m_AddList[eC2G]))
            m_CalcVolatileEnableList[eLD] = eFD;
    } else {
        m_CalcVolatileEnableList[eCSC] = m_CalcPermanentEnableList[eCSC];
        m_CalcVolatileEnableList[eLD] = eFE;
        const int cs = w->GetValue(eColorSpace);
        if (cs == 0 || cs == 1) {
            m_ScanParameters.colorSpace = cs;
        } else if (cs == 255) {
            // 255 means no conversion in software. The list sent on carries 1 instead, while
            // m_ScanParameters.colorSpace keeps the 255.
            m_CalcVolatileEnableList[eCSC] = eFD;
            w->SetValue(eColorSpace, 1);
            m_ScanParameters.colorSpace = 255;
        } else {
            if (Above(0)) {
                m_pLog->WriteLine(Cat("Error: ColorSpace: ", cs));
                m_pLog->WriteLine("  Unknown color space in setWindow");
            }
            return kSetWindowRefused;
        }
    }
    // A permanent entry of 0 ("leave") is no volatile value; it means the same
    // as keeping the stage's entry, which the set-up treats as off.
    if (m_CalcVolatileEnableList[eCSC] == eLV)
        m_CalcVolatileEnableList[eCSC] = eKS;

    // 12: patch pre-lines
    m_ScanParameters.offset_x = w->GetValue(eOffsetX);
    m_ScanParameters.offset_y = w->GetValue(eOffsetY);
    const bool preLines = (m_FunctionalList[eLGO] || m_FunctionalList[eLGO2] || HasDummyPatchRef(d)) && m_pConfMgr &&
                          m_pConfMgr->GetLGOType() == pipral::eLGO_PatchPreLines;
    if (preLines) {
        // Offsets and lengths count 1/1200 inch, so 2400 is two inches; the limit keeps the sum
        // from overflowing. Take offset 600 and length 12000. At speed 254 the list keeps offset
        // 600 and the length becomes 15000. At other speeds the list gets offset 0 and length
        // 12600, which ends at the same place on the paper.
        if (m_setWindowSpeed == 254 && m_ScanParameters.offset_y <= INT32_MAX - 2400)
            m_ScanParameters.offset_y += 2400;
        else
            w->SetValue(eOffsetY, 0);
        // A zero or negative length is left alone, so that it still reaches step 16 as a window
        // without height.
        if (w->GetValue(eLength) > 0)
            w->SetValue(eLength, static_cast<int>(static_cast<int64_t>(m_ScanParameters.offset_y) + w->GetValue(eLength)));
    }

    // 13: resolutions the model can scan
    m_ScanParameters.dpi_x = m_ScanParameters.requested_dpi_x = w->GetValue(eDpiX);
    // The requested_ pair keeps what the client asked for. dpi_x and dpi_y may be replaced below,
    // and dpi_y once more in step 22.
    m_ScanParameters.dpi_y = m_ScanParameters.requested_dpi_y = w->GetValue(eDpiY);
    if (m_pConfMgr) {
        struct Axis {
            int key;
            int32_t* dpi;
            const char* restricted;
            const char* requested;
            bool y;
        };
        // Each row points at its m_ScanParameters field, so the loop stores the restricted value
        // in place.
        const Axis axes[] = {{eDpiX, &m_ScanParameters.dpi_x, "Restricted dpix: ", ", requested dpix: ", false},
                             {eDpiY, &m_ScanParameters.dpi_y, "Restricted dpiy: ", ", requested dpiy: ", true}};
        for (const auto& ax : axes) {
            const int requested = *ax.dpi;
            const int restricted =
                ax.y ? m_pConfMgr->GetRestrictedDpiY(requested) : m_pConfMgr->GetRestrictedDpiX(requested);
            *ax.dpi = restricted;
            if (restricted == requested)
                continue;
            if (Above(2))
                m_pLog->WriteLine(Cat(ax.restricted, restricted, ax.requested, requested));
            w->SetValue(ax.key, restricted);
            // The scan now runs at another resolution than requested, so scaling has to make up
            // the difference. If 500 dpi is restricted to 600, the list and dpi_x get 600,
            // requested_dpi_x stays 500 and both scaler entries are enabled.
            m_CalcVolatileEnableList[eSCA1] = m_CalcVolatileEnableList[eSCA2] = eFE;
            // One scaler in the add list is enough. With neither, the client would receive lines
            // of the wrong resolution, so the window is refused.
            if (!m_AddList[eSCA1] && !m_AddList[eSCA2]) {
                if (Above(0))
                    m_pLog->WriteLine("Error: Up or downscaling to requested, but is not to happen");
                return kSetWindowRefused;
            }
        }
    }

    // 14: bit depths
    m_ScanParameters.factor8Bit = 1;
    // Both factors are reset before ChooseBitDepth, which leaves factor8Bit untouched when it
    // finds no input depth.
    m_factor8BitOutput = 1;
    int inputBits = 0;
    const int outputBits = w->GetValue(eBitsPerPixel);
    // Has to run after step 13, since it reads the restricted dpi_x, and before ChooseModeForDpiX,
    // since it can change m_ModeToUse and sets the factor8Bit tested there.
    if (ChooseBitDepth(composition, outputBits, &inputBits) != 0)
        return kSetWindowRefused;
    // Zero can remain only for 24-bit colour when m_BitModesToUse has no colour entry; the list
    // then keeps the client's depth.
    if (inputBits > 0)
        w->SetValue(eBitsPerPixel, inputBits);
    if (Above(2)) {
        m_pLog->WriteLine(Cat("  setwindow: InputNrBitsToUse (bitsPerPixel)   : ", inputBits));
        m_pLog->WriteLine(Cat("  setwindow: OutputNrBitsToUse                 : ", outputBits));
        m_pLog->WriteLine(Cat("  setwindow: m_ScanParameters.factor8Bit       : ", m_ScanParameters.factor8Bit));
        m_pLog->WriteLine(Cat("  setwindow: m_ScanParameters.factor8Bit_output: ", m_factor8BitOutput));
        m_pLog->WriteLine(Cat("  setwindow: m_ModeToUse                       : ", m_ModeToUse));
    }

    // 15
    ChooseModeForDpiX(m_ScanParameters.dpi_x);
    m_ScanParameters.saturationLevel = w->GetValue(eSaturationLevel);
    // Decided on this window's colour space, saturation and mode (the check
    // at the top still saw the previous window's).
    m_FunctionalList[eCSC] = ColorSpaceConversionFunctional() && m_ScanParameters.colorsPerPixel == 3;

    // 16
    const int dpiY = m_ScanParameters.dpi_y;
    // The length is a 32-bit field of outside input: a height beyond what a
    // scan can have (and what the line counts below can hold) is refused.
    const double rawHeight = static_cast<double>(dpiY) * w->GetValue(eLength) / 1200.0;
    if (rawHeight > kMaxScanLines || rawHeight < -kMaxScanLines) {
        if (Above(0))
            m_pLog->WriteLine(Cat("Error: window length out of range: ", w->GetValue(eLength)));
        return kSetWindowRefused;
    }
    // Truncates toward zero: at 300 dpi a length of 14001 gives 3500.25 and so 3500 lines. A
    // window without length gives 0, and step 18 then leaves the length field alone.
    int height = static_cast<int>(rawHeight);
    if (Above(1)) {
        m_pLog->WriteLine("CSWS_Manager::SetWindowBuffer : ");
        m_pLog->WriteLine(Cat("  height (before) : ", height, " lines"));
    }

    // 17: lines the stages' delays use up
    m_NrLinesAdded = 0;
    // Sums the extra lines at the resolution of dpiY. They reach the height and the length field
    // in step 18, and only if the window has a height.
    auto addLines = [&](int n, const char* why) {
        m_NrLinesAdded += n;
        if (Above(2))
            m_pLog->WriteLine(Cat("  Adding ", n, why));
    };
    // Read after ChooseModeForDpiX, because the optical resolution depends on the mode just
    // applied.
    const int optical = d->GetOpticalResolution();
    if (height > 0 && m_pConfMgr)
        addLines(m_pConfMgr->GetNrOfGarbageLinesAtStartOfScan(), " lines to height because of garbage lines");
    // The camera delay counts lines at optical resolution and is scaled to the scan's, rounded to
    // nearest. A delay of 21 at 300 dpi with 600 optical is 10.5 and adds 11 lines.
    if ((m_AddList[eCD] || m_AddList[eCD2]) && optical > 0)
        addLines(static_cast<int>(static_cast<double>(dpiY) / optical * d->GetMaxCamDelayForCurrentMode() + 0.5),
                 " lines to height because of CD");
    // Tests the volatile entry as step 11 left it, so no lines are added for a stage that will not
    // run. With dpi_x 300, optical resolution 600 and a largest delay of 16, the result is 8 + 1 =
    // 9 lines.
    if (m_AddList[eLD] && m_CalcVolatileEnableList[eLD] != eFD && m_ScanParameters.colorsPerPixel == 3 && optical > 0)
        // The colour line delay stage fills its rings with the largest delay
        // and one line more before its first line.
        addLines(m_ScanParameters.dpi_x * d->GetMaxLineDelay() / optical + 1, " lines to height because of LD");
    // The odd/even line interpolation gives no line for the scan's first.
    if (m_AddList[eIPOE] && composition == 2 && m_pConfMgr && optical > 0) {
        int extra = 0;
        if (m_pConfMgr->OddEvenPixelRearrangeNeeded(optical, pipral::eGray, &extra) == pipral::eOE_PerCamera)
            addLines(1, " lines to height because of IPOE");
    }
    // Dividing by 25.4 gives the lines in one millimetre of paper, for example 24 at 600 dpi.
    if (m_AddList[eLS])
        addLines(static_cast<int>(std::roundf(static_cast<float>(dpiY) / 25.4f)), " lines to height because of LS");
    // The first term is 200/1200 inch of paper. A negative distance adds its own length, while a
    // positive one adds nothing: at 600 dpi a distance of -100 gives 100 + 50 = 150 lines.
    if (preLines)
        addLines(dpiY * 200 / 1200 + std::max(-d->GetPatchPreLinesDistance(), 0) * dpiY / 1200,
                 " lines to height because of LGO (PatchPreLines)");

    // 18
    if (height > 0 && dpiY > 0) {
        // The extension is asked for with the client's resolution, not the restricted one.
        height += (m_pConfMgr ? m_pConfMgr->ExtendScanHeight(m_ScanParameters.requested_dpi_y) : 0) + m_NrLinesAdded;
        // Converts the extended height back to 1/1200 inch. At 300 dpi, 3500 lines plus 20 extra
        // give 3520 lines and a length of 14080. The factor 1200.0 keeps the product out of int
        // arithmetic, where it could overflow.
        w->SetValue(eLength, static_cast<int>(height * 1200.0 / dpiY));
    }
    m_ScanParameters.height = height;

    // 19
    m_CalcVolatileEnableList[eCFC] =
        (m_CalcPermanentEnableList[eCFC] != eFD && m_AddList[eCFC] && m_ScanParameters.colorsPerPixel == 3) ? eFE
                                                                                                            : eFD;

    // 20: exposures per line
    const int exposures = w->IsAvailable(eMultiExposuresPerLine) ? w->GetValue(eMultiExposuresPerLine) : 1;
    // A missing, zero or negative count becomes 1. That switches eMEXP off just below; higher
    // counts leave its entry as it was and must pass the model's maximum.
    m_exposuresPerLine = static_cast<uint8_t>(std::max(exposures, 1));
    if (m_exposuresPerLine < 2)
        m_CalcVolatileEnableList[eMEXP] = eFD;
    if (m_exposuresPerLine > d->GetMaximumExposuresPerLine()) {
        if (Above(0))
            m_pLog->WriteLine(Cat("ERROR: Invalid number of exposures per line, m_exposuresPerLine: ",
                                  static_cast<int>(m_exposuresPerLine),
                                  ", maximumExposuresPerLine: ", static_cast<int>(d->GetMaximumExposuresPerLine())));
        return kSetWindowRefused;
    }

    // 21
    if (d->HasLineDelay() && m_ScanParameters.colorsPerPixel == 3)
        w->SetValue(eRewindLines, 30);

    // 22: scan faster at a higher vertical resolution and scale down again
    if (m_AddList[eDWNS] && GetSpeedRequirement(true, m_ScanParameters.dpi_y) > 0) {
        // One and a half times the resolution, capped at the optical maximum: 300 becomes 450, or
        // 400 if that is the maximum. The length field needs no change because it measures paper,
        // and m_ScanParameters.height keeps counting lines at the lower resolution.
        const int raised = static_cast<int>(std::min(m_ScanParameters.dpi_y * 1.5,
                                                     static_cast<double>(d->GetMaxOpticalResolution())));
        m_ScanParameters.dpi_y = raised;
        w->SetValue(eDpiY, raised);
        m_CalcVolatileEnableList[eDWNS] = eFE;
    }

    // 23: grey on a colour-only scanner
    if (composition == 2 && d->GetModeSupport() == pipral::eColorOnly && m_AddList[eC2G]) {
        if (Above(2))
            m_pLog->WriteLine("Requesting RGB scan, and doing C2G in sw, since scanner is a color only scanner");
        // Changed this late so that the steps above, which test colorsPerPixel, still treat the
        // window as grey. m_requestedColorsPerPixel stays 1 and records what the client is to
        // receive.
        m_ScanParameters.colorsPerPixel = 3;
        m_ScanParameters.bytesPerLine *= 3;
        w->SetValue(eImageComposition, 5);
        // Carries the chosen grey depth over to three colours: factor 1 gives 24 bits, factor 2
        // gives 48.
        w->SetValue(eBitsPerPixel, m_ScanParameters.factor8Bit * 24);
        w->SetValue(eColorComposition, 4);
        w->SetValue(eByte32, 0x81);
        m_CalcVolatileEnableList[eC2G] = eFE;
    }

    // 24: sawtooth work-around
    if (m_pConfMgr && m_pConfMgr->WorkaroundSawToothIssue() && (lcMode == 1 || lcMode == 3) &&
        (w->GetValue(eSpeed) == 0 || w->GetValue(eSpeed) == 100)) {
        if (Above(2))
            m_pLog->WriteLine("  -- fixing sawtooth issue --");
        // Changes just the list. m_setWindowSpeed was stored in step 7 and keeps the client's
        // speed.
        w->SetValue(eSpeed, 101);
    }

    // 25
    if (Above(1)) {
        m_pLog->WriteLine(Cat("  height(after)  : ", height, " lines"));
        m_pLog->WriteLine("Output : ");
        // Index 7 comes before 6 so that the bits per pixel are reported ahead of the speed,
        // unlike in the input report.
        for (int i : {0, 1, 2, 3, 4, 5, 7, 6})
            m_pLog->WriteLine(Cat(kInputLines[i], w->GetValue(kInputKeys[i])));
        if (length > 81)
            m_pLog->WriteLine(Cat("  setwindow: stop/start nr rewind lines : ", w->GetValue(eRewindLines)));
        m_pLog->WriteLine(Cat(kInputLines[8], w->GetValue(eColorSpace)));
        m_pLog->WriteLine(Cat("  setwindow: saturationLevel            : ", w->GetValue(eSaturationLevel)));
        m_pLog->WriteLine(Cat(kInputLines[9], w->GetValue(eImageComposition)));
        m_pLog->WriteLine(Cat(kInputLines[10], w->GetValue(eColorComposition)));
        LogLater(m_pLog, *w);
    }

    // 26: the caller's list is written only now, so every refusal above left it untouched.
    w->WriteToBuffer();
    // Writes back exactly the number of bytes the caller passed in, so the size of the list never
    // changes.
    std::copy(w->Buffer(), w->Buffer() + length, buffer);
    return 0;
}

// Checks against the model without changing any state. The resolution cap applies in light memory
// mode alone and holds for both axes; a value equal to a limit passes.
int CSWS_Manager::CheckWidthAndResolutionLimits(int dpiX, int dpiY, int width) {
    IScannerData* d = Data0();
    if (m_MemoryMode == eLight) {
        const int limit = d->GetRestrictedDpiX();
        if (dpiX > limit || dpiY > limit) {
            if (Above(0))
                m_pLog->WriteLine(Cat("Error: Not allowed to do scans with more than ", limit,
                                      " dpi for this software scanner (memory mode = eLight)"));
            return kSetWindowRefused;
        }
    }
    const int maxWidth = d->GetAllowedScanWidth();
    if (width > maxWidth) {
        if (Above(0))
            m_pLog->WriteLine(Cat("Error: width > allowed max scan width : ", " + ", width, " > ", maxWidth));
        return kSetWindowRefused;
    }
    const int minWidth = d->GetMinScanWidth();
    // The flag for physical width and dpi waives the minimum only; the maximum above holds
    // regardless.
    if (width < minWidth && !m_bScanPhysicalWidthAndDpiAllowed) {
        if (Above(0))
            m_pLog->WriteLine(Cat("Error: width < allowed min scan width : ", width, " < ", minWidth));
        return kSetWindowRefused;
    }
    return 0;
}

// Besides checking, it stores the colour count in m_ScanParameters and m_requestedColorsPerPixel,
// and does so only when it accepts the window.
int CSWS_Manager::CheckImageCompositionAndBitMode(int composition, int bitsPerPixel) {
    if (composition != 2 && composition != 5) {
        if (Above(0))
            m_pLog->WriteLine(Cat("Error: unsupported imageComposition value : ", composition));
        return kSetWindowRefused;
    }
    const bool grey = composition == 2;
    const int colours = grey ? 1 : 3;
    // Without a configuration manager there is no 16-bit output, so only listed modes can pass.
    const bool has16 = m_pConfMgr && m_pConfMgr->GetHas16BitOutputSupport();
    const bool listed = std::find(m_BitModesAvailable.begin(), m_BitModesAvailable.end(),
                                  tBitMode{composition, bitsPerPixel}) != m_BitModesAvailable.end();
    // A depth of 16 bits per colour need not be listed if the model supports it on output:
    // composition 5 with 48 bits then passes on has16 alone.
    if (listed || (bitsPerPixel == (grey ? 16 : 48) && has16)) {
        m_ScanParameters.colorsPerPixel = colours;
        m_requestedColorsPerPixel = colours;
        if (listed && Above(1))
            m_pLog->WriteLine(grey ? "Gray scan requested by client" : "Color scan requested by client");
        // Only a warning: a colour window on a grey-only scanner is still accepted.
        if (!grey && Data0()->GetModeSupport() == pipral::eGrayOnly && Above(0))
            m_pLog->WriteLine("Warning: Color scan requested, but scanner is a gray tone only scanner. May be an issue.");
        return 0;
    }
    if (Above(0)) {
        m_pLog->WriteLine(grey ? "Error: No matching bitsperpixel value (1)" : "Error: No matching bitsperpixel value (2)");
        m_pLog->WriteLine(Cat("  BitMode.NrBits: ", bitsPerPixel));
        m_pLog->WriteLine(Cat("  m_pConfMgr->GetHas16BitOutputSupport(): ", has16));
    }
    return kSetWindowRefused;
}

// Derives the depth to ask of the scanner from the depth the client wants. It starts from the
// first matching entry in m_BitModesToUse, adapts that to the requested output and then applies
// the model's forced depths, where a later rule overrides an earlier one. m_factor8BitOutput
// describes the client's side and factor8Bit the scanner's; they may differ.
int CSWS_Manager::ChooseBitDepth(int composition, int outputBits, int* inputBits) {
    const bool grey = composition == 2;
    const bool out16 = outputBits == 16 || outputBits == 48;
    m_factor8BitOutput = out16 ? 2 : 1;
    if (Above(0))
        m_pLog->WriteLine(Cat(out16 ? "16/48" : "8/24", " bit data requested on sw-scanner's output"));
    if (out16 && !(m_pConfMgr && m_pConfMgr->GetHas16BitOutputSupport())) {
        if (Above(0))
            m_pLog->WriteLine("ERROR: 16/48 bit data requested on sw-scanner's output, but scanner doesn't support this !!!");
        return kSetWindowRefused;
    }
    int input = 0;
    // The first entry for the composition wins, so the order of the list matters. Without a match
    // the input stays 0.
    for (const auto& m : m_BitModesToUse)
        if (m.ScanMode == composition) {
            input = m.NrBits;
            break;
        }
    if (Above(0))
        m_pLog->WriteLine(Cat(input, " bit data requested on sw-scanner's input"));
    auto fail = [&](const char* text, int value) {
        if (Above(0))
            m_pLog->WriteLine(Cat(text, value));
        return kSetWindowRefused;
    };
    // The data model does not mark fixed input depths; every mode follows
    // the bit modes to use.
    const bool fixedInputDepth = false;
    if (fixedInputDepth) {
        if (grey) {
            if (outputBits != 8 && outputBits != 16)
                return fail("  setwindow unexpected (1): OutputNrBitsToUse: ", outputBits);
            input = 8;
        } else {
            if (composition != 5)
                return fail("  setwindow unexpected (2): ImageComposition: ", composition);
            if (outputBits != 24 && outputBits != 48)
                return fail("  setwindow unexpected (2): OutputNrBitsToUse: ", outputBits);
            input = 24;
        }
    } else if (grey) {
        // For 8-bit output a 16-bit input is kept; everything else, including 0 for no match,
        // becomes 8.
        if (outputBits == 8)
            input = input == 16 ? 16 : 8;
        else if (outputBits == 16)
            input = 16;
        else
            return fail("  setwindow unexpected (3): OutputNrBitsToUse: ", outputBits);
    } else {
        if (composition != 5)
            return fail("  setwindow unexpected (2): ImageComposition: ", composition);
        if (outputBits == 24) {
            // keeps the input
        } else if (outputBits == 48) {
            // A 48-bit input is kept only on models whose largest horizontal resolution is exactly
            // 1200. Otherwise the scanner delivers 24 bits for a 48-bit output, leaving factor8Bit
            // at 1 and m_factor8BitOutput at 2.
            input = (input == 48 && Data0()->GetMaxDpiX() == 1200) ? 48 : 24;
            if (Above(0))
                m_pLog->WriteLine(Cat("Changing InputNrBitsToUse to: ", input));
        } else {
            return fail("  setwindow unexpected (4): OutputNrBitsToUse: ", outputBits);
        }
        // Mode 600 cannot deliver 48 bits on such a model, so the mode moves up to 1200. This has
        // to come before the next test, which would otherwise force the input down to 24.
        if (input == 48 && m_pConfMgr && m_pConfMgr->Get600dpiIsAlways8bits() && m_ModeToUse == 600) {
            m_ModeToUse = 1200;
            if (Above(0))
                m_pLog->WriteLine(Cat("Changing m_ModeToUse to (always 1200, 48 bit): ", 1200));
        }
    }
    // Colour with 48-bit input has already left mode 600 here. Grey has not: a 16-bit grey request
    // in mode 600 is scanned with 8 bits.
    if (m_pConfMgr && m_pConfMgr->Get600dpiIsAlways8bits() && m_ModeToUse == 600) {
        input = grey ? 8 : 24;
        if (Above(0))
            m_pLog->WriteLine(Cat("Changing InputNrBitsToUse to (force always 8/24 bit): ", input));
    }
    // Also met when the mode was just raised to 1200 above. The test on dpi_x covers the case
    // where no mode is set yet and m_ModeToUse is negative.
    if (m_pConfMgr && m_pConfMgr->Get1200dpiIsAlways16bits() &&
        (m_ScanParameters.dpi_x > 600 || m_ModeToUse == 1200)) {
        input = grey ? 16 : 48;
        if (Above(0))
            m_pLog->WriteLine(Cat("Changing InputNrBitsToUse to (force always 16/48 bit): ", input));
    }
    *inputBits = input;
    // Gives bytes per sample: 8 or 24 bits give 1, 16 or 48 give 2. An input of 0 keeps the
    // caller's factor.
    if (input > 0)
        m_ScanParameters.factor8Bit = grey ? input / 8 : input / 24;
    return 0;
}

// A negative m_ModeToUse means that no mode is fixed, and the best one for dpiX is searched. A
// fixed mode is only checked and applied. With a single mode there is nothing to switch.
void CSWS_Manager::ChooseModeForDpiX(int dpiX) {
    IScannerData* d = Data0();
    const int modes = d->GetNrModes();
    if (modes == 1)
        return;
    if (m_ModeToUse < 0) {
        // When all real pixels are requested, the current mode stays, whatever dpiX is.
        if (m_bAllRealPixelsRequested)
            return;
        if (modes < 1)
            Raise(__LINE__, "No mode found. Big error.");
        int chosen = -1, distance = 100000;
        // Finds the lowest mode that is not below dpiX, so the scan never has to be enlarged from
        // a coarser mode. With modes 300, 600 and 1200, a dpiX of 400 selects 600. On equal
        // distances the first index wins.
        for (int i = 0; i < modes; ++i) {
            const int res = d->GetModeByIndex(i);
            if (res >= dpiX && res - dpiX < distance) {
                distance = res - dpiX;
                chosen = i;
            }
        }
        // A 16-bit input cannot use a 600 dpi mode on such a model, so the last mode in the list
        // replaces the nearest one. This relies on the order of the modes.
        if (chosen >= 0 && m_pConfMgr && m_pConfMgr->Get600dpiIsAlways8bits() && m_ScanParameters.factor8Bit == 2)
            chosen = modes - 1;
        // Reached when dpiX lies above every mode.
        if (chosen < 0)
            Raise(__LINE__, "No mode found. Big error.");
        ApplyModeByIndex(chosen);
    } else {
        if (dpiX < 1 || dpiX > m_ModeToUse) {
            if (Above(0))
                m_pLog->WriteLine(Cat("dpix: ", dpiX, ", m_ModeToUse: ", m_ModeToUse));
            Raise(__LINE__, "Making a scan with dpix higher than chosen mode");
        }
        // The line mask follows only when ApplyMode returns true for the scanner data, which keeps
        // the two on the same mode.
        if (m_pScannerDataCol->ApplyMode(m_ModeToUse))
            m_pLineMask->ApplyMode(m_ModeToUse);
        m_Notifications[pipral::eMode] = true;
    }
    if (Above(2))
        m_pLog->WriteLine(Cat("--- CHECK FOR DPI VS. BINNING MODE: ", dpiX, " dpi will be run in ",
                              d->GetOpticalResolution(), " dpi binning mode ---"));
}

// Runs every check even after one has failed, so that the log shows all reasons at once. It
// changes nothing and reports the result only through its return value.
bool CSWS_Manager::CheckScanParametersWithScanner() {
    IScannerData* d = Data0();
    const auto& p = m_ScanParameters;
    bool ok = true;
    const bool log = Above(1);
    if (d->GetAllowedScanWidth() < p.width) {
        ok = false;
        if (log) {
            m_pLog->WriteLine("  CheckScanParametersWithScanner failed because MaxWidth < m_ScanParameters.width failed");
            m_pLog->WriteLine(Cat("    MaxWidth               : ", d->GetAllowedScanWidth()));
            m_pLog->WriteLine(Cat("    m_ScanParameters.width : ", p.width));
        }
    }
    auto isModeResolution = [&](int dpi) {
        for (int i = 0; i < d->GetNrModes(); ++i)
            if (d->GetModeByIndex(i) == dpi)
                return true;
        return false;
    };
    struct Axis {
        int dpi, maxDpi, minDpi;
        const char* name;
    };
    const Axis axes[] = {{p.dpi_x, d->GetMaxDpiX(), d->GetMinDpiX(), "X"}, {p.dpi_y, d->GetMaxDpiY(), d->GetMinDpiY(), "Y"}};
    for (const auto& ax : axes) {
        if (ax.maxDpi >= ax.dpi && ax.minDpi <= ax.dpi)
            continue;
        // A resolution outside the model's range still passes if physical values are allowed and
        // it equals the resolution of one of the modes.
        if (m_bScanPhysicalWidthAndDpiAllowed && isModeResolution(ax.dpi))
            continue;
        ok = false;
        if (log) {
            const std::string n = ax.name, lower = n == "X" ? "x" : "y";
            m_pLog->WriteLine(Cat("  CheckScanParametersWithScanner failed because (m_pScannerDataCol->GetMaxDpi", n,
                                  "() < m_ScanParameters.dpi_", lower, ") || (m_pScannerDataCol->GetMinDpi", n,
                                  "() > m_ScanParameters.dpi_", lower, ") failed"));
            m_pLog->WriteLine(Cat("    m_pScannerDataCol->GetMaxDpi", n, "(): ", ax.maxDpi));
            m_pLog->WriteLine(Cat("    m_pScannerDataCol->GetMinDpi", n, "(): ", ax.minDpi));
            m_pLog->WriteLine(Cat("    m_ScanParameters.dpi_", lower, "      : ", ax.dpi));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const auto& bw = p.BWPoint[i];
        // White must lie strictly above black, or the input range would be empty or reversed.
        // SetBWPointBuffer scales only the white value, so a client pair of white 100 and black 90
        // is stored as 84 and 90 and fails here.
        if (bw.WPIn <= bw.BPIn) {
            ok = false;
            if (log) {
                m_pLog->WriteLine(Cat("  CheckScanParametersWithScanner failed because m_ScanParameters.BWPoint[", i,
                                      "].BP.In >= m_ScanParameters.BWPoint[", i, "].WP.In failed"));
                m_pLog->WriteLine(Cat("    m_ScanParameters.BWPoint[", i, "].BP.In: ", bw.BPIn));
                m_pLog->WriteLine(Cat("    m_ScanParameters.BWPoint[", i, "].WP.In: ", bw.WPIn));
            }
        }
        // Points stored by SetBWPointBuffer pass this test, since their outputs are fixed at 255
        // and 0.
        if (bw.WPOut <= bw.BPOut) {
            ok = false;
            if (log) {
                m_pLog->WriteLine(Cat("  CheckScanParametersWithScanner failed because m_ScanParameters.BWPoint[", i,
                                      "].BP.Out >= m_ScanParameters.BWPoint[", i, "].WP.Out failed"));
                m_pLog->WriteLine(Cat("    m_ScanParameters.BWPoint[", i, "].BP.Out: ", bw.BPOut));
                m_pLog->WriteLine(Cat("    m_ScanParameters.BWPoint[", i, "].WP.Out: ", bw.WPOut));
            }
        }
    }
    return ok;
}

// Expects six ints: three white points, then the three black points in the same order. A null
// buffer or any size but 24 bytes ends in Raise before a point is changed.
void CSWS_Manager::SetBWPointBuffer(const unsigned char* buffer, int length) {
    if (!buffer || length != 24)
        Raise(__LINE__, "unexpected buffer length in SetBWPointBuffer");
    int32_t v[6];
    for (int i = 0; i < 6; ++i) {
        // Native byte order, as the client hands six ints.
        uint32_t u;
        // memcpy works at any alignment, which reading the byte buffer through an int pointer
        // would not guarantee.
        std::memcpy(&u, buffer + 4 * i, 4);
        v[i] = static_cast<int32_t>(u);
    }
    // Caps at 65535, then scales by 214/255 and rounds: 255 becomes 214 and 65535 becomes 54998.
    // The cap works at the top end only.
    auto white = [](int32_t x) {
        const int64_t c = std::min<int64_t>(x, 65535);
        return static_cast<int32_t>(static_cast<double>(c) * 0.8392156862745098 + 0.5);
    };
    auto black = [](int32_t x) { return std::min<int32_t>(x, 65535); };
    for (int i = 0; i < 4; ++i) {
        // The fourth entry repeats the first, taking v[0] as white and v[3] as black.
        const int src = i < 3 ? i : 0;
        auto& bw = m_ScanParameters.BWPoint[i];
        bw.WPIn = white(v[src]);
        bw.WPOut = 255;
        bw.BPIn = black(v[3 + src]);
        bw.BPOut = 0;
    }
    m_bHasNeutralBWPoints = true;
    // Compares the stored values, after scaling. A stored white of 255 comes from a client value
    // of 304 (255.12 before rounding), whereas a client value of 255 is stored as 214 and does not
    // count as neutral.
    for (const auto& bw : m_ScanParameters.BWPoint)
        if (bw.WPIn != 255 || bw.BPIn != 0)
            m_bHasNeutralBWPoints = false;
    if (Above(1)) {
        m_pLog->WriteLine("CSWS_Manager::SetBWPointBuffer :");
        for (int i = 0; i < 4; ++i) {
            m_pLog->WriteLine(Cat("  BWPoint[", i, "].BP.In  : ", m_ScanParameters.BWPoint[i].BPIn));
            m_pLog->WriteLine(Cat("  BWPoint[", i, "].BP.Out : ", m_ScanParameters.BWPoint[i].BPOut));
        }
        for (int i = 0; i < 4; ++i) {
            m_pLog->WriteLine(Cat("  BWPoint[", i, "].WP.In  : ", m_ScanParameters.BWPoint[i].WPIn));
            m_pLog->WriteLine(Cat("  BWPoint[", i, "].WP.Out : ", m_ScanParameters.BWPoint[i].WPOut));
        }
        m_pLog->WriteLine(Cat("  --m_bHasNeutralBWPoints : ", m_bHasNeutralBWPoints));
    }
}
