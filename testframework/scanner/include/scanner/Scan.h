// CScan: one complete scan into a CPicture over a CScanner, and the
// read-timing log ("[ScanSpeed]" file) that it keeps when asked.
//
// All timing (read ticks, pauses) is on the platform clock
// (platform/clock.h), so tests run on a manual clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The read-timing log: one entry per read that delivered data.
struct ScanSpeedEntry {
    int32_t tick = 0;    // platform tick count in ms when the read returned
    int32_t bytes = -1;  // bytes of the read
    int32_t lines = -1;  // cumulative lines up to this read, -1 until computed
};

class ScanSpeedLog {
public:
    // A stored log may claim any capacity; above this one it is not read
    // (the table would take tens of megabytes for no scan that exists).
    static constexpr int kMaxEntries = 1000000;

    void Reset(int capacity);
    void Clear();
    // Appends one read (bytes > 0) while there is room, then pauses after
    // every fifth entry when the pause is switched on.
    void Add(int bytes);
    void ComputeLines();
    bool IsAllocated() const { return !m_Entries.empty(); }

    std::vector<ScanSpeedEntry> m_Entries;
    bool m_bEnabled = false;
    int m_Length = -1;  // capacity
    int m_Index = -1;   // entries used, -1 when empty
    int m_Width = -1;
    int m_BytePerPix = -1;
    bool m_bSleepEveryFifthRead = false;
    int m_SleepMs = 0;
};

// True with the number read by " = %d" after the key when the line begins
// with the key (and a number follows); else false and value unchanged.
bool ReadKeyValue(const char* line, const char* key, int& value);

class CScanner;
class CPicture;

class CScan {
public:
    CScan();

    int CountReadStalls() const;
    void ReadScanSpeedFile(const std::string& path);
    void WriteScanSpeedFile(const std::string& path) const;

    CScanner* m_ptrScanner = nullptr;
    CPicture* m_ptrPic = nullptr;
    ScanSpeedLog m_ScanSpeed;
    bool m_bTiming = false;  // keep the read-timing log during scans
    bool m_bAbort = false;
};
