/*
 * Holds the arithmetic, parsing and text building of the calibration dialogs, apart from any
 * widget. The free functions keep no state between calls and mostly turn odd input into a default
 * or a clamped value. ApplyMarking changes the caller's profile in place. CWarmUpWait is the
 * exception: its first successful call to Continue fixes a deadline that later calls on the same
 * object are measured against.
 */
#include "primetune/dialogs/DialogLogic.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace primetune {

// Ticks are tenths of a second, 600 to the minute, and the result reads minutes.seconds. For 754
// ticks, 754 / 600 is 1 and the rest is 154, or 15 whole seconds, giving "Elapsed: 1.15".
std::string ElapsedText(int ticks)
{
    if (ticks < 0)
        ticks = 0;
    const int inMinute = ticks % 600;
    char text[64];
    std::snprintf(text, sizeof text, "Elapsed: %d.%d%d", ticks / 600, inMinute / 10 / 10, inMinute / 10 % 10);
    return text;
}

const char* ColourWord(int colour)
{
    switch (colour) {
    case 0:
        return "Red";
    case 1:
        return "Green";
    case 2:
        return "Blue";
    default:
        return "Gray";
    }
}

const char* ProfileWord(int kind)
{
    static const char* const words[] = {"Gain MSB", "Gain LSB", "Offset MSB", "Offset LSB"};
    return kind >= 0 && kind < 4 ? words[kind] : "";
}

namespace {
const char* UseWord(int u)
{
    static const char* const words[] = {"Red", "Green", "Blue", "Gray"};
    return u >= 0 && u < 4 ? words[u] : "Gray";
}
}  // namespace

std::string MarkingKey(int u)
{
    return std::string(UseWord(u)) + "Marking";
}

std::string MarkingValueKey(int u)
{
    return std::string(UseWord(u)) + "Marking_Value";
}

// Reads optional blanks, a sign and leading digits, and stops at the first other character. "300"
// gives 255, "-5" gives 0, "12ab" gives 12, and text without digits gives 0.
uint8_t MarkingValueOf(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 1000)
            v = 1000;  // beyond the range either way
    }
    if (negative)
        v = -v;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::string MarkingPositionText(const std::string& edit)
{
    return edit + " ";
}

// Sets value at every position listed in the text and returns how many writes were made, so a
// repeated position counts twice. Any non-digit separates numbers, a minus sign included: with
// length 8, "3,7-9" sets 3 and 7, skips 9 and returns 2.
int ApplyMarking(std::vector<uint8_t>& profile, int length, const std::string& positions, uint8_t value)
{
    if (length > static_cast<int>(profile.size()))
        length = static_cast<int>(profile.size());
    int set = 0;
    // -1 means that no digit has been read since the last separator, which keeps a run of
    // separators from setting position 0.
    long long number = -1;
    bool tooLong = false;
    auto flush = [&] {
        if (number >= 0 && !tooLong && number < length) {
            profile[static_cast<size_t>(number)] = value;
            ++set;
        }
        number = -1;
        tooLong = false;
    };
    for (const char ch : positions) {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            if (number < 0)
                number = 0;
            // Checked before multiplying, so that number * 10 + 9 still fits; a longer number is
            // dropped as a whole.
            if (number > (LLONG_MAX - 9) / 10)
                tooLong = true;
            else
                number = number * 10 + (ch - '0');
        } else {
            flush();
        }
    }
    // The text may end in a digit, with no separator to finish the last number.
    flush();
    return set;
}

const char* StepOriginText(int step)
{
    switch (step) {
    case 1:
        return "OnStart_PC_BC_Button()\nReadAllProfilesFromScanner";
    case 2:
        return "OnStart_PC_BC_Button()\nIdentifySheet";
    case 3:
        return "OnStart_PC_BC_Button()\nDoInternalBasicCalibration";
    case 4:
        return "OnStart_PC_BC_Button()\nScanBlackWhiteArea";
    case 5:
        return "OnStart_PC_BC_Button()\nScanBackGround";
    case 6:
        return "OnStart_PC_BC_Button()\nSaveBuffersAsLightProfiles";
    case 7:
        return "OnStart_PC_BC_Button()\nRestoreAllProfilesToScanner";
    case 8:
        return "OnStart_PC_BC_Button()\nAdjustAndStitch";
    default:
        return "OnStart_PC_BC_Button()\n'Unknovn' origin";
    }
}

// Gives an empty line outside 1 to 3599 seconds. Minutes are rounded down, so 59 seconds shows as
// 0.
std::string BootLine(int seconds)
{
    if (seconds < 1 || seconds > 3599)
        return {};
    char text[80];
    std::snprintf(text, sizeof text, "\nScanner was booted %d minutes ago.", seconds / 60);
    return text;
}

// Colour 4 uses set 3, so colour numbers must pass through here before they index the profile
// sets.
int ProfileSetOfColour(int colour)
{
    switch (colour) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

int DrawingModeOfKind(int kind)
{
    return kind == 2 || kind == 3 ? 3 : 0;
}

int PrintHeaderLength(const int32_t (&pixels)[8], int cameras)
{
    int length = pixels[0] + pixels[1] + pixels[2] + pixels[3];
    if (cameras >= 5)
        length += pixels[4] + pixels[5] + pixels[6] + pixels[7];
    return length;
}

// For a work area of 0, 0, 1920, 1040 the view is 1820 by 700 at 40, 220 and ends at 920. The
// scroll bar starts at 922, leaving a gap of 2 pixels.
WorkAreaLayout FitToWorkArea(int left, int top, int right, int bottom)
{
    WorkAreaLayout l;
    l.dialog = {left, top, right - left, bottom - top};
    const int width = right - 60 - (left + 40);
    l.view = {left + 40, top + 220, width, bottom - top - 340};
    l.scrollBar = {left + 40, bottom - 118, width, 40};
    return l;
}

// Returns true while the caller should keep polling. A cancel, a failed or short read, or a first
// byte other than 3 ends the wait at once.
bool CWarmUpWait::Continue(bool readOk, const uint8_t* status, int length, bool cancelled, int* secondsLeft)
{
    if (cancelled || !readOk || status == nullptr || length < 21 || status[0] != 3)
        return false;
    // Bytes 17 to 20 hold the seconds left, high byte first: 0, 0, 1, 44 gives 300.
    const uint32_t left = static_cast<uint32_t>(status[17]) << 24 | static_cast<uint32_t>(status[18]) << 16 |
                          static_cast<uint32_t>(status[19]) << 8 | status[20];
    if (secondsLeft)
        *secondsLeft = static_cast<int>(left > INT_MAX ? INT_MAX : left);
    const uint64_t now = m_clock.NowMs();
    // The deadline comes from the first reading only, so a device that keeps reporting time left
    // cannot prolong the wait. A first reading of 90 allows 90000 ms plus kGraceMs.
    if (!m_started) {
        m_started = true;
        m_deadline = now + static_cast<uint64_t>(left) * 1000 + kGraceMs;
    }
    return now < m_deadline;
}

std::string WarmUpText(int seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "Warming up : left %d sec.", seconds);
    return text;
}

}  // namespace primetune
