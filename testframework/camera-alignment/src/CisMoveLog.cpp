// The CIS movement log: two dark lines at both ends of every camera, found
// once a second, and their movement since the first pass.
#include "cameraalignment/CisMoveLog.h"

#include <algorithm>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace {

// Returns a zero-filled array. A count of zero or less gives null, and so does a failed
// allocation, because nothrow new is used; callers must test the pointer.
template <typename T>
std::unique_ptr<T[]> Array(int n)
{
    return n > 0 ? std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]()) : nullptr;
}

// The clamp to 8 keeps the track index i * 2 + 1 at 15 or below, the same limit GetCurrentTrack
// uses.
int CameraCount(CContScan& scan)
{
    const int n = scan.m_ptrScanner ? scan.m_ptrScanner->GetCameraCount() : scan.m_Pic.GetCameraCount();
    return std::clamp(n, 0, 8);
}

}  // namespace

// ---- track ----

void CCisMoveTrack::Init(int capacity)
{
    m_iStart = m_iStop = -1;
    m_iCamera = m_iSide = -1;
    m_iCount = 0;
    m_fMoveMax = m_fMoveMin = m_fMoveDiffMax = m_fMoveDiffMin = 0.0f;
    m_bFullLogged = false;
    Allocate(capacity);
}

// Replaces the five arrays with zeroed ones and copies nothing over; Grow is the way to enlarge a
// track and keep its samples.
void CCisMoveTrack::Allocate(int capacity)
{
    capacity = std::min(capacity, kMaxSamples);
    m_piTime = Array<int32_t>(capacity);
    m_pfPos2 = Array<float>(capacity);
    m_pfPos1 = Array<float>(capacity);
    m_pfMove = Array<float>(capacity);
    m_pfMoveDiff = Array<float>(capacity);
    // All five arrays share one index, so if any of them is missing the capacity becomes 0 and
    // AddSample has to go through Grow before it writes.
    const bool all = m_piTime && m_pfPos2 && m_pfPos1 && m_pfMove && m_pfMoveDiff;
    m_iCapacity = all ? std::max(capacity, 0) : 0;
    if (!all && capacity > 0)
        Log_Msg(Format("CCisMoveTrack::Allocate: no memory for %d samples", capacity));
    m_iCount = std::min(m_iCount, m_iCapacity);
}

void CCisMoveTrack::AddSample(int t, float pos2, float pos1)
{
    // Normally there is room already, since the end of this method grows ahead; this retries after
    // an earlier growth failed. The message appears once until Init clears the flag.
    if (m_iCount >= m_iCapacity && !Grow()) {
        if (!m_bFullLogged)
            Log_Msg(Format("CCisMoveTrack: full at %d samples, later samples are not kept", m_iCount));
        m_bFullLogged = true;
        return;
    }
    const int n = m_iCount;
    m_piTime[n] = t;
    m_pfPos2[n] = pos2;
    m_pfPos1[n] = pos1;
    // Both values are relative to sample 0, so the first sample yields 0 for each. Example: pos2
    // goes from 100 to 103 and pos1 from 80 to 82; the move is 3 and the difference is -21 - (-20)
    // = -1. Their sum, 2, is the movement of pos1.
    m_pfMove[n] = pos2 - m_pfPos2[0];
    m_pfMoveDiff[n] = (pos1 - pos2) - (m_pfPos1[0] - m_pfPos2[0]);
    if (m_iCamera >= 0)
        Log_Msg(Format("CIS_Move Cam %c Side %d %6d\t%8.3f\t%8.3f", 'A' + m_iCamera, m_iSide, t - m_piTime[0], pos2,
                       pos1));
    else
        Log_Msg(Format("CIS_Move Tran %c%c %6d\t%8.3f\t%8.3f", 'A' + std::max(m_iPair, 0), 'A' + std::max(m_iPair, 0) + 1,
                       t - m_piTime[0], pos2, pos1));
    // The first sample seeds the extremes, so the zeros from Init do not count as measured values.
    if (n == 0) {
        m_fMoveMax = m_fMoveMin = m_pfMove[0];
        m_fMoveDiffMax = m_fMoveDiffMin = m_pfMoveDiff[0];
    } else {
        m_fMoveMax = std::max(m_fMoveMax, m_pfMove[n]);
        m_fMoveMin = std::min(m_fMoveMin, m_pfMove[n]);
        m_fMoveDiffMax = std::max(m_fMoveDiffMax, m_pfMoveDiff[n]);
        m_fMoveDiffMin = std::min(m_fMoveDiffMin, m_pfMoveDiff[n]);
    }
    ++m_iCount;
    if (m_iCount == m_iCapacity)
        Grow();
}

bool CCisMoveTrack::Grow()
{
    // Doubles up to kMaxSamples; a capacity of 0 becomes 2. At the limit the new value is no
    // larger than the old one and the method returns false.
    const int capacity = std::min(std::max(m_iCapacity, 1) * 2, kMaxSamples);
    if (capacity <= m_iCapacity)
        return false;
    auto time = Array<int32_t>(capacity);
    auto pos2 = Array<float>(capacity);
    auto pos1 = Array<float>(capacity);
    auto move = Array<float>(capacity);
    auto diff = Array<float>(capacity);
    // The members are replaced only once all five new arrays exist, so a failure leaves the old
    // samples and capacity intact.
    if (!time || !pos2 || !pos1 || !move || !diff) {
        Log_Msg(Format("CCisMoveTrack::Grow: no memory for %d samples", capacity));
        return false;
    }
    const auto n = static_cast<size_t>(m_iCount);
    if (n > 0) {
        std::copy_n(m_piTime.get(), n, time.get());
        std::copy_n(m_pfPos2.get(), n, pos2.get());
        std::copy_n(m_pfPos1.get(), n, pos1.get());
        std::copy_n(m_pfMove.get(), n, move.get());
        std::copy_n(m_pfMoveDiff.get(), n, diff.get());
    }
    m_piTime = std::move(time);
    m_pfPos2 = std::move(pos2);
    m_pfPos1 = std::move(pos1);
    m_pfMove = std::move(move);
    m_pfMoveDiff = std::move(diff);
    m_iCapacity = capacity;
    return true;
}

// ---- log ----

CCisMoveLog::CCisMoveLog()
{
    for (int i = 0; i < 8; ++i)
        m_TransitionTrack[i].m_iPair = i;
}

void CCisMoveLog::SetUp(CContScan& scan)
{
    // The windows are laid out once per request, as the flag is cleared here; later calls go
    // straight to Update.
    if (m_bSetUpWindows) {
        m_bSetUpWindows = false;
        const CPicture& pic = scan.m_Pic;
        const int dpi = pic.m_iResolution;
        const int cameras = CameraCount(scan);
        for (int i = 0; i < cameras; ++i) {
            CCisMoveTrack& left = m_Track[i * 2];
            // Each window is as many pixels wide as the resolution, which is one inch at dots per
            // inch. Example: with pixel sums of 5000 and 10000 at 600 dpi, camera 1 gets a left
            // window of 5300 to 5900 and a right one starting at 9560.
            left.m_iStart = (i > 0 ? pic.SumCameraPixels(i - 1) : 0) + 300;
            left.m_iStop = left.m_iStart + dpi;
            left.m_iCamera = i;
            left.m_iSide = 0;
            CCisMoveTrack& right = m_Track[i * 2 + 1];
            right.m_iStart = pic.SumCameraPixels(i) - 440;
            right.m_iStop = right.m_iStart + dpi;
            right.m_iCamera = i;
            right.m_iSide = 1;
        }
        m_iCurrentCamera = 0;
        m_iCurrentSide = 1;
        m_iCurrentTransition = -1;
    }
    Update(scan);
}

void CCisMoveLog::Update(CContScan& scan)
{
    int reads = 0;
    // Reads on until the newest line is free of noise. Giving up, by count or by cancel, leaves
    // before m_iPass and the due time change, so the next call tries the same pass again.
    while (!BufferWithoutCISNoise(scan)) {
        if (reads >= kMaxNoisyReads || CCancel::IsCancelRequested()) {
            Log_Msg_Int("CCisMoveLog::Update: no line without noise after reads", reads);
            return;
        }
        scan.ReadNext();
        ++reads;
    }
    // The first pass sets the time origin and is due at once.
    if (m_iPass == 0)
        m_dwStartTick = m_dwNextTick = plat::TickCount();
    const uint32_t now = plat::TickCount();
    if (now < m_dwNextTick)
        return;
    scan.ClearMarkers();
    const int t = static_cast<int>(now - m_dwStartTick);
    const int cameras = CameraCount(scan);
    for (int i = 0; i < cameras; ++i) {
        SampleTrack(scan, m_Track[i * 2], t);
        SampleTrack(scan, m_Track[i * 2 + 1], t);
    }
    // The joins: how differently the two ends beside a join moved.
    for (int i = 0; i + 1 < cameras; ++i) {
        const CCisMoveTrack& r = m_Track[i * 2 + 1];
        const CCisMoveTrack& l = m_Track[(i + 1) * 2];
        if (r.m_iStart < 0 || l.m_iStart < 0 || r.m_iCount == 0 || l.m_iCount == 0)
            continue;
        // Uses the latest sample of each track, so this must run after the loop above has added
        // them.
        const int nr = r.m_iCount - 1, nl = l.m_iCount - 1;
        const float a = r.m_pfMove[nr] - l.m_pfMove[nl];
        // Move plus difference is the movement of pos1, so a compares the pos2 lines of the two
        // ends and b the pos1 lines.
        const float b = (r.m_pfMove[nr] + r.m_pfMoveDiff[nr]) - (l.m_pfMove[nl] + l.m_pfMoveDiff[nl]);
        m_TransitionTrack[i].AddSample(t, a, b);
    }
    // Due times count from the start tick, not from now, so a late pass does not shift the
    // following ones. Pass 3, for example, sets start + 3000.
    m_dwNextTick = m_dwStartTick + 1000u * static_cast<uint32_t>(m_iPass);
    ++m_iPass;
    m_bNewSample = true;
}

void CCisMoveLog::SampleTrack(CContScan& scan, CCisMoveTrack& track, int t)
{
    if (track.m_iStart < 0)
        return;
    CPicture& pic = scan.m_Pic;
    // -1 marks a line that was not found. The sample is added all the same, with that value in it.
    double pos1 = -1.0, pos2 = -1.0, centre = 0.0;
    int from = track.m_iStart;
    if (pic.FindCenterOfVerticalLine(0, track.m_iStart, track.m_iStop, 40, 1, 0, 0, centre)) {
        pos1 = centre;
        scan.SetMarker(static_cast<int>(pos1), 2);
        // The second search begins just past the end of the first line, so it cannot return the
        // same line again.
        from = static_cast<int>(pic.m_dLineEnd) + 1;
    }
    if (from < track.m_iStop && pic.FindCenterOfVerticalLine(0, from, track.m_iStop, 40, 1, 0, 0, centre)) {
        pos2 = centre;
        scan.SetMarker(static_cast<int>(pos2), 2);
    }
    track.AddSample(t, static_cast<float>(pos2), static_cast<float>(pos1));
}

// True also when there is no picture or no complete line to test, which keeps Update from reading
// on for nothing.
bool CCisMoveLog::BufferWithoutCISNoise(CContScan& scan)
{
    // The newest line the block holds, its green (or grey) bytes.
    const CPicture& pic = scan.m_Pic;
    const int b = pic.GetBytesPerPixel();
    if (!pic.m_Buffer || pic.m_iWidth <= 0 || pic.m_iHeight <= 0 || pic.m_iLength <= 0)
        return true;
    const int64_t lineBytes = static_cast<int64_t>(pic.m_iWidth) * b;
    // The division drops a partial last line. Example: 3000 bytes per line, 10000 bytes and a
    // height of 5 give 3 lines, the newest starting at byte 6000.
    const int64_t held = std::min<int64_t>(pic.m_iHeight, pic.m_iLength / lineBytes);
    if (held <= 0)
        return true;
    return LineWithoutCISNoise(pic, pic.m_Buffer + (held - 1) * lineBytes, lineBytes, b, b == 1 ? 0 : 1,
                               "CLightLevelCalibration::BufferWithoutCISNoise()     Noise detected.");
}

CCisMoveTrack& CCisMoveLog::GetCurrentTrack()
{
    // A negative camera selects the transition tracks; otherwise camera and side form the same
    // index as in SetUp, so camera 2, side 1 is track 5.
    if (m_iCurrentCamera < 0)
        return m_TransitionTrack[std::clamp(m_iCurrentTransition, 0, 7)];
    return m_Track[std::clamp(m_iCurrentCamera * 2 + m_iCurrentSide, 0, 15)];
}
