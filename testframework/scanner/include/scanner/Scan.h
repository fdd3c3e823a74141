// CScan: one complete scan into a CPicture over a CScanner, and the
// read-timing log ("[ScanSpeed]" file) that it keeps when asked.
//
// All timing (read ticks, pauses) is on the platform clock
// (platform/clock.h), so tests run on a manual clock.
#pragma once
#include <atomic>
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
class CScanBlockFiller;

// The scan's own filler thread; a copy of a CScan starts without one.
class CScanFillerSlot {
public:
    CScanFillerSlot();
    CScanFillerSlot(const CScanFillerSlot&);
    CScanFillerSlot& operator=(const CScanFillerSlot&);
    ~CScanFillerSlot();
    CScanBlockFiller& Get();
    // Waits for a fill that is still running; none is left afterwards.
    void Settle();

private:
    CScanBlockFiller* m_Filler = nullptr;
};

class CScan {
public:
    CScan();

    // x, y, width and length in inches. kind: 1 black and white, 2 grey,
    // 3 colour, 4 48-bit colour. option19 -1 leaves both scan options alone.
    int Scan(double x, double y, double width, double length, int resolution, int kind, bool streaming,
             int high, int low, int byte68, int windowId, double gamma, int colourFlag, int option9,
             int option19);
    int Scan_Do(double x, double y, double width, double length, int resolution, int kind, bool streaming,
                int high, int low, int byte68, int windowId, double gamma, int colourFlag, int option9,
                int option19);
    int MovePaperToWindow(int byte68);
    int ReadBlock();

    int CountReadStalls() const;
    void ReadScanSpeedFile(const std::string& path);
    void WriteScanSpeedFile(const std::string& path) const;

    CScanner* m_ptrScanner = nullptr;
    CPicture* m_ptrPic = nullptr;
    ScanSpeedLog m_ScanSpeed;
    bool m_bTiming = false;  // keep the read-timing log during scans
    bool m_bFullSpeed = true;  // byte 68 at least 100 on hardware type 1
    std::atomic<bool> m_bAbort{false};  // set by another thread to end a scan
    bool m_bNoPixelCheck = false;
    bool m_bResolutionOverride = false;
    int m_OverrideXResolution = 400;
    int m_OverrideYResolution = 400;
    uint8_t m_WindowByte82Value = 0;
    bool m_bFillDarkColumns = true;
    bool m_bNoErrorDialog = false;
    int m_ScanOption9 = 0;
    int m_ScanOption19 = -1;
    bool m_bSkipModeSelection = false;  // one shot
    int m_Width = 0;                    // picture width found in the last scan

private:
    bool FindWidth(double widthInches, int resolution, int got);
    // The brightest byte of every byte column of the picture's lines, taken
    // from each read while its lines are still in the cache: with no dark
    // column among them the dark-column pass over the whole picture finds
    // nothing to do.
    void FoldReceivedLines();
    bool KnownFreeOfDarkColumns() const;
    bool NoDarkColumnInMaxima() const;
    // Returns true when the read lost pixels and the scan has to end.
    bool CheckCameraPixels(int kind, int got, int asked);
    int Cancelled();

    std::vector<uint8_t> m_ColumnMaxima;
    int64_t m_FoldedLines = 0;
    int64_t m_BrightFromLines = 0;  // lines after which every column had been bright; 0 until then
    size_t m_DarkFrom = 0;          // the byte columns from the first still dark
    size_t m_DarkTo = 0;            // to behind the last still dark
    CScanFillerSlot m_Filler;
    bool m_FoldValid = false;
};

// What a scan thread runs and reports back; the caller polls m_bRunning.
struct ScanThreadParams {
    CScan* scan = nullptr;
    double x = 0;
    double y = 0;
    double width = 0;
    double length = 0;
    int resolution = 0;
    int kind = 2;
    int result = 0;
    std::atomic<bool> m_bRunning{false};
};

void ScanThreadBody(ScanThreadParams* params);
