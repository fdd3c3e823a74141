/*
 * Builds a .CON file name from a kind prefix, the correction state, a colour letter and a camera
 * part, in that order.
 */
#include "scanner/ConFileNames.h"

void MakeStandardConFileName(const void* /*record*/, std::string& name, int kind, bool corrected, int colour,
                             int camera)
{
    name.clear();
    switch (kind) {
    case 1: name += "LP_"; break;
    case 2: name += "FOCUS_"; break;
    case 3: name += "ADJUST_"; break;
    default: break;
    }
    name += corrected ? "COR_" : "UNCOR_";
    static const char* const kColour[] = {"R_", "G_", "B_"};
    if (colour >= 0 && colour <= 2)
        name += kColour[colour];
    // Camera 0 gives A and 3 gives D; other values except 255 add nothing.
    if (camera >= 0 && camera <= 3)
        name += static_cast<char>('A' + camera);
    else if (camera == 255)
        name += "ALL";
    name += ".CON";
}
