// The CIS movement log of the camera adjustment programs: once a second the
// position of two dark lines of the sheet at both ends of every camera, and
// how far they moved since the first measurement, so that a technician sees
// whether a CIS shifts while the cameras are moved.
#pragma once
#include <cstdint>
#include <memory>

class CContScan;

// One tracked window.
class CCisMoveTrack {
public:
    // A track stops growing at this many samples; later samples are dropped.
    static constexpr int kMaxSamples = 1048576;

    CCisMoveTrack() { Init(3000); }
    CCisMoveTrack(const CCisMoveTrack&) = delete;
    CCisMoveTrack& operator=(const CCisMoveTrack&) = delete;

    // Window and camera/side unset, no samples, room for `capacity`.
    void Init(int capacity);
    // Only the five arrays, each of `capacity` elements (none for 0 or less).
    void Allocate(int capacity);
    // Stores one sample (t in ms since the log's start; -1.0 for a line not
    // found) and logs it.
    void AddSample(int t, float pos2, float pos1);
    // Doubles the room, keeping the samples; false when the track is at its
    // largest or no memory is left (the samples stay).
    bool Grow();

    int32_t m_iStart = -1;
    int32_t m_iStop = -1;
    int32_t m_iCount = 0;
    int32_t m_iCapacity = 0;
    std::unique_ptr<int32_t[]> m_piTime;
    std::unique_ptr<float[]> m_pfPos2;
    std::unique_ptr<float[]> m_pfPos1;
    std::unique_ptr<float[]> m_pfMove;
    std::unique_ptr<float[]> m_pfMoveDiff;
    float m_fMoveMax = 0.0f;
    float m_fMoveMin = 0.0f;
    float m_fMoveDiffMax = 0.0f;
    float m_fMoveDiffMin = 0.0f;
    int32_t m_iCamera = -1;
    int32_t m_iSide = -1;
    int32_t m_iReserved = -1;
    // A transition track's pair: cameras m_iPair and m_iPair + 1 (-1 for an
    // end track).
    int32_t m_iPair = -1;

private:
    bool m_bFullLogged = false;
};

class CCisMoveLog {
public:
    // Noisy blocks read in a row before a call gives up measuring.
    static constexpr int kMaxNoisyReads = 50;

    CCisMoveLog();
    CCisMoveLog(const CCisMoveLog&) = delete;
    CCisMoveLog& operator=(const CCisMoveLog&) = delete;

    // Places the windows when asked to (first call), then Update.
    void SetUp(CContScan& scan);
    // One measurement pass when one is due.
    void Update(CContScan& scan);
    void SampleTrack(CContScan& scan, CCisMoveTrack& track, int t);
    // False when the newest line shows CIS noise.
    static bool BufferWithoutCISNoise(CContScan& scan);
    CCisMoveTrack& GetCurrentTrack();

    CCisMoveTrack m_Track[16];
    CCisMoveTrack m_TransitionTrack[8];
    bool m_bNewSample = true;
    bool m_bSetUpWindows = true;
    int32_t m_iCurrentCamera = 0;
    int32_t m_iCurrentSide = 1;
    int32_t m_iCurrentTransition = -1;
    uint32_t m_dwStartTick = 0;
    uint32_t m_dwNextTick = 0;
    int32_t m_iPass = 0;
};
