// The sheet move and the scanner's correction the oscilloscope loops share.
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "binding/ScanFwd.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "controls/LPFControle.h"
#include "optotune/SCA.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

// Both flags are function-local statics handed out by reference, so one copy serves all loops and
// MoveSheetAndWait's nested calls.
bool& SheetMoveRetrying()
{
    static bool flag = false;
    return flag;
}

bool& SheetMoveSkipFollowUp()
{
    static bool flag = false;
    return flag;
}

// Error 14976 gets one recovery. With target 500, the first nested call moves to 0 with followUp
// suppressed, the second moves to 500 again. SheetMoveRetrying is set before that second call, so
// the same error there falls through to the wait instead of nesting deeper.
void MoveSheetAndWait(CScanner& s, int& target, const SheetMoveSteps& steps)
{
    if (steps.enableExit)
        steps.enableExit(false);
    if (!(steps.instead && steps.instead())) {
        if (target != 0) {
            int error = ScanFwd_ObjectPosition(s.GetHandle(), 2, target);
            s.GetRealError(error);
            if (error == 14976 && !SheetMoveRetrying()) {
                const int saved = target;
                target = 0;
                SheetMoveSkipFollowUp() = true;
                MoveSheetAndWait(s, target, steps);
                SheetMoveSkipFollowUp() = false;
                SheetMoveRetrying() = true;
                target = saved;
                MoveSheetAndWait(s, target, steps);
                // The nested call has already waited, re-enabled exit and run followUp; going on
                // would do all of that twice.
                return;
            }
        } else {
            (void)ScanFwd_ObjectPosition(s.GetHandle(), 1, 0);
        }
    }
    plat::SleepMs(100);
    bool quit = false;
    // Status is looked at only after a full round of ten 100 ms sleeps, and a quit from pump also
    // takes effect at the end of the round.
    do {
        for (int i = 0; i < 10; ++i) {
            plat::SleepMs(100);
            if (steps.pump && steps.pump())
                quit = true;
        }
    } while (s.GetPaperStatus() == QLN_PS_LOADING && !quit);
    plat::SleepMs(1000);
    SheetMoveRetrying() = false;
    if (steps.enableExit)
        steps.enableExit(true);
    if (!SheetMoveSkipFollowUp() && steps.followUp)
        steps.followUp();
}

void MarkStitchWires(CContScan& scan, const SCA& sca, controls::CLPFControle& overview)
{
    scan.ClearMarkers();
    for (int colour = 0; colour < 3; ++colour) {
        const auto code = static_cast<uint8_t>(colour + 1);
        for (int k = 0; k < 3; ++k)
            for (int position : {sca.m_iLeftWire[k], sca.m_iRightWire[k]})
                if (position > 0)
                    scan.SetMarker(position, code);
    }
    // The view borrows the scan's marker buffer, so the scan must outlive its use.
    overview.m_pMarkerBytes = scan.m_bufferMarker.get();
    overview.m_iMarkerCount = scan.m_iMarkerLength;
    overview.m_bMarkersOn = true;
}

bool HandStitchWireTexts(const SCA& sca, controls::CLPFControle& view)
{
    const int lines = std::clamp(sca.m_iTextLines, 0, SCA::kTextLines);
    if (lines == 0)
        return false;
    view.m_TextLabelLines.clear();
    // strnlen bounds the read, since a text may fill its slot without a terminator.
    for (int i = 0; i < lines; ++i)
        view.m_TextLabelLines.emplace_back(sca.m_szText[i], strnlen(sca.m_szText[i], SCA::kTextLength));
    return true;
}

// Calculate works on the colour held in scan.m_eColor, so it is switched for each pass and
// restored at the end. Gray needs a single pass. A focus of 0.237 becomes 23 and replaces a larger
// stored minimum.
bool CalculateFocusColours(CFocusTest& focus, CContScan& scan, CMTFPatternTest* mtf)
{
    const int saved = scan.m_eColor;
    const bool gray = saved == QLN_COLOR_GRAY;
    bool any = false;
    for (int colour : {QLN_COLOR_RED, QLN_COLOR_GREEN, QLN_COLOR_BLUE}) {
        scan.m_eColor = gray ? QLN_COLOR_GRAY : colour;
        if (focus.Calculate()) {
            any = true;
            if (mtf)
                for (int c = 0; c < 8; ++c)
                    mtf->m_iCameraMin[c] =
                        std::min(mtf->m_iCameraMin[c], static_cast<int>(focus.m_dCameraFocus[c] * 100.0));
        }
        if (gray)
            break;
    }
    scan.m_eColor = saved;
    return any;
}

}  // namespace qln::optotune
