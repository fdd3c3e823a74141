// Shared by the manager's source files: log helpers and the scanner-data
// queries the manager asks in the words of the data model.
#pragma once
#include <sstream>
#include <string>

#include "data/scanner_data.h"
#include "pipeline/base/log.h"

namespace manager_detail {

// A line that the manager writes when the log level is above `above`.
inline bool Above(int above) { return g_LogLevel > above; }

template <typename... T>
std::string Cat(const T&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    return s.str();
}

// Patch references of the line gain/offset (patches, K-plates or patch
// pre-lines) in the current mode.
inline bool HasPatchReference(pipral::IScannerData* d) {
    const int t = d->GetLGOType();
    return t == 1 || t == 2 || t == 3;
}
// Dummy patch references stand in for real patches (LGO kind 4).
inline bool HasDummyPatchRef(pipral::IScannerData* d) { return d->GetLGOType() == 4; }
inline bool HasSubSegments(pipral::IScannerData* d) {
    for (int c = 0; c < d->GetNrCam(); ++c)
        if (d->GetNrSegments(c) > 0)
            return true;
    return false;
}

}  // namespace manager_detail
