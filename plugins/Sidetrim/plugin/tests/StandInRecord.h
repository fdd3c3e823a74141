// What the recording stand-in plug-in writes into the host object it is
// given: the host object and host data it received, the handle, its runs.
#pragma once

struct StandInRecord {
    void* hostObject = nullptr;
    void* hostData = nullptr;
    int handle = 0;
    int runs = 0;
};

// The result the stand-in's light path item returns.
inline constexpr unsigned kStandInResult = 0x2Au;
