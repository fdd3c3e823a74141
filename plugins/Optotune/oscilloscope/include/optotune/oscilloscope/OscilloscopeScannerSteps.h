// What the oscilloscope dialogs' scan loops do alike with the scanner: the
// sheet move with its wait until the paper is no longer loading (and its
// one retry after a 14976), and the scanner's correction on a worker thread
// while the wait box counts the time.
#pragma once
#include <functional>
#include <string>
#include <thread>

#include "calport/CalportRecords.h"

class CContScan;
class CFocusTest;
class CMTFPatternTest;
class CScanner;
class SCA;

namespace qln::controls {
class CLPFControle;
}

namespace qln::optotune {

// The process-wide flags of the sheet move: a retry runs, and the follow-up
// of the inner load of a retry is skipped.
bool& SheetMoveRetrying();
bool& SheetMoveSkipFollowUp();

struct SheetMoveSteps {
    // Moves the sheet another way instead of OBJECT POSITION (true when it
    // did); may be empty.
    std::function<bool()> instead;
    // Empties the event queue; true asks the wait to end (the application
    // is closing).
    std::function<bool()> pump;
    std::function<void(bool)> enableExit;
    // After the wait, unless a retry's inner load skips it.
    std::function<void()> followUp;
};
// A target other than 0 goes to OBJECT POSITION function 2 (absolute); a
// real error of 14976 outside a retry loads the sheet first (function 1,
// without the follow-up) and moves once more. A target of 0 loads the sheet.
// Then waits (sleeps of 100 ms, the queue emptied) while the paper status is
// LOADING, sleeps a second, clears the retry flag, enables "E&xit" and runs
// the follow-up. Errors of the move other than 14976 are not shown.
void MoveSheetAndWait(CScanner& scanner, int& target, const SheetMoveSteps& steps);

// Held by a correction from its start to the scan that follows it: the
// correction pumps the dialog's events while it waits (its prompt, the wait
// box, the thread), and the start tick or a command arriving then must not
// run a second correction inside it, its thread over the running one.
class CCorrectionEntry {
public:
    explicit CCorrectionEntry(bool& inCorrection) : m_flag(inCorrection), m_bRefused(inCorrection) {}
    ~CCorrectionEntry() { Leave(); }
    CCorrectionEntry(const CCorrectionEntry&) = delete;
    CCorrectionEntry& operator=(const CCorrectionEntry&) = delete;
    // Another correction is running: this one does nothing.
    bool Refused() const { return m_bRefused; }
    void Enter() { m_flag = m_bEntered = true; }
    // Before the scan: a correction asked for while it runs is taken.
    void Leave()
    {
        if (m_bEntered)
            m_flag = m_bEntered = false;
    }

private:
    bool& m_flag;
    bool m_bRefused;
    bool m_bEntered = false;
};

// The per-picture steps the loops share.
// The stitch-wire record's wire columns of both sides (those above 0) marked
// in the colours' codes 1-3 on a cleared marker buffer, handed to the
// overview with its markers on.
void MarkStitchWires(CContScan& scan, const SCA& sca, controls::CLPFControle& overview);
// The stitch-wire record's composed text lines (each at most a line of the
// record's width) replace the view's text lines; without lines the view
// keeps those it has. True when lines were handed over.
bool HandStitchWireTexts(const SCA& sca, controls::CLPFControle& view);
// The focus test on red, green and blue (gray alone in gray), the scan's
// colour put back; with an MTF test each camera's smallest focus (x 100) goes
// into its camera minimum. True when a colour was calculated.
bool CalculateFocusColours(CFocusTest& focus, CContScan& scan, CMTFPatternTest* mtf);

}  // namespace qln::optotune
