// The reference light profile of a scanner model: a data file whose header
// holds the section "[Oscilloscope]", the cameras' pixel counts and, after
// the header, three interleaved bytes (red, green, blue) per sample.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/LightProfileMath.h"

namespace qln::controls {

struct ReferenceProfile {
    int segmentEnd[kSegmentEnds] = {-1, -1, -1, -1, -1, -1, -1};
    int length = 0;
    int center = 0;
    // Each holds length + 10 bytes, the samples first.
    std::vector<uint8_t> channel[3];
};

enum class ReferenceRead {
    Loaded,
    NotOscilloscope,  // a file of another kind: nothing loaded, not an error
    Failed,
};

// Reads an open reference file. Missing camera information is shown to the
// operator ("Missing Information:\nCamera Count", "Missing Information:\nGet
// Camera %c Pix") and counts as 0. A header that cannot be read or that is
// longer than the file fails.
ReferenceRead ReadReferenceProfile(std::FILE* file, ReferenceProfile& out);

// The file name of a model's reference profile from "Kaldor6.ini" (section
// "0x%X" of the model byte, key "OpticalAdjust_Ref"); "Not Found" when none.
std::string ReferenceProfileFileName(uint8_t model);

// The whole load of a model's reference profile: the file named in
// "Kaldor6.ini", beside the program. A missing key is logged, and shown to the
// operator when showMissingKey is set; a file that cannot be opened is logged.
ReferenceRead LoadReferenceProfileOfModel(uint8_t model, bool showMissingKey, ReferenceProfile& out);

}  // namespace qln::controls
