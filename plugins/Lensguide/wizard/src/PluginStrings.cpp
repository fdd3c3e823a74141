/*
 * Looks up wizard texts by number in a table compiled into the program, using a binary search that
 * needs the entries in ascending id order.
 */
#include "lensguide/PluginStrings.h"

#include <algorithm>
#include <iterator>

namespace lensguide {
namespace {

struct StringEntry {
    int id;
    const char* text;
};

// Sorted by id.
constexpr StringEntry kStrings[] = {
    {6200, "27."},
    {6201, "Load Accelerator failed"},
    {6203, "Camera Adjustment Wizard"},
    {6258, "Plese wait while test is ending..."},
    {6262, "Turn CW"},
    {6263, "Turn CCW"},
    {6270, "&Settings"},
    {6271, "Short cut &keys"},
    {6272, "Ctrl L:\tStart Logging"},
    {6273, "Ctrl V:\tView Software Oscilloscope"},
    {6274, "Ctrl X:\tExit(if active)"},
    {6275, "N:\nNext (if active)"},
    {6276, "Ctrl B:\tback(if active)"},
    {6278, "&Debug Settings"},
    {6294, "Toggle Background"},
    {6355, "Center Vertical Alignment Arm"},
    {6366, "Center Scan Width Alignment Screw"},
    {6369, "Redo Rough Vertical Positioning"},
    {6373, "Hints about screws"},
    {6389, "Skip Introduction"},
    {6401, "Red"},
    {6402, "Green"},
    {6403, "Blue"},
    {6406, "Quick CAW"},
    {6407, "Quick Correct"},
    {6408, "Preparing scan. Please wait..."},
    {6413, "Quick Sheet"},
    {6415, "Expert Mode"},
    {6421, "Show Pattern"},
    {6427, "Pixer (Debug only)"},
};

}  // namespace

std::string LoadPluginString(int id, bool* found)
{
    // Gives the first entry whose id is not below the wanted one: 6202 lands on 6203, and 6428
    // lands past the last entry.
    const auto* at = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                      [](const StringEntry& e, int key) { return e.id < key; });
    // The end test comes first because there is no entry to read there. 6202 then fails on the id
    // comparison, so the caller gets an empty string and found is false.
    const bool hit = at != std::end(kStrings) && at->id == id;
    if (found)
        *found = hit;
    return hit ? std::string(at->text) : std::string();
}

}  // namespace lensguide
