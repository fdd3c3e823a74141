// What the basic calibration dialogs decide without a window: the elapsed
// counter's text, the marking settings and their texts, the origin texts of
// a failed run, the boot-time line, the profile set and drawing mode of a
// selection, the print header's length, the work-area layout of the 593
// dialog and the end of its warm-up wait.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace primetune {

// Ticks of the worker waits (one every 100 ms).
inline constexpr int kWaitTickMs = 100;

// "Elapsed: %d.%d%d": minutes, then the tens and units of the seconds.
std::string ElapsedText(int ticks);

// Colour words of the marking keys and the print header, by colour code
// (0 red, 1 green, 2 blue, 4 gray); "Gray" for any other code.
const char* ColourWord(int colour);
// "Gain MSB" ... "Offset LSB" for kinds 0-3; empty for another kind.
const char* ProfileWord(int kind);
// The marking keys of use index u (0 red, 1 green, 2 blue, 3 gray).
std::string MarkingKey(int u);
std::string MarkingValueKey(int u);
inline constexpr char kMarkingSection[] = "Primetune";

// A value text as atoi reads it (leading blanks, sign, digits; nothing
// numeric gives 0; saturating instead of overflowing), limited to 0-255.
uint8_t MarkingValueOf(const std::string& text);
// The position text handed to the calibration: the edit's text and one blank.
std::string MarkingPositionText(const std::string& edit);
// Sets the byte at every listed position from 0 to length - 1 of the
// profile to value (runs of digits ended by any other character or the end
// of the text; runs too long for a position are skipped). Returns how many
// bytes were set.
int ApplyMarking(std::vector<uint8_t>& profile, int length, const std::string& positions, uint8_t value);

// The origin text of a failed run's step (ReportErrorCode).
const char* StepOriginText(int step);

// "\nScanner was booted %d minutes ago." for 1 to 3599 seconds, else empty.
std::string BootLine(int seconds);

// Profile set of a colour code: red 0, green 1, blue 2, gray 3, another 0.
int ProfileSetOfColour(int colour);
// The view's drawing mode of a kind: 0 for 0 and 1, 3 for 2 and 3.
int DrawingModeOfKind(int kind);

// The view's profile length of the print header: the first four cameras'
// pixel counts, the next four too when the scanner has five or more cameras.
int PrintHeaderLength(const int32_t (&pixels)[8], int cameras);

// The 593 dialog fitted to a work area (left, top, right, bottom in pixels).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};
struct WorkAreaLayout {
    Rect dialog;
    Rect view;
    Rect scrollBar;
};
WorkAreaLayout FitToWorkArea(int left, int top, int right, int bottom);

// The warm-up wait of the hidden run: it waits while the status says warming
// up, and ends when the status can no longer be read, when the warm-up time
// the scanner first reported plus 60 s has passed (platform clock), or on a
// cancel.
class CWarmUpWait {
public:
    static constexpr uint32_t kGraceMs = 60000;
    explicit CWarmUpWait(plat::Clock& clock) : m_clock(clock) {}
    // One status record (21 bytes; read failed: false). True while the wait
    // goes on; *secondsLeft gets bytes 17-20 (big-endian) of a warming record.
    bool Continue(bool readOk, const uint8_t* status, int length, bool cancelled, int* secondsLeft);

private:
    plat::Clock& m_clock;
    bool m_started = false;
    uint64_t m_deadline = 0;
};

// "Warming up : left %d sec."
std::string WarmUpText(int seconds);

}  // namespace primetune
