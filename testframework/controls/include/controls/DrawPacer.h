// The frame pacer of live views: a scan loop that feeds its views faster than
// a screen shows them opens one pass after the other, and the views it feeds
// draw a new line only in a pass that opens a frame (the first pass, then
// one a frame time after the last one that did). The other passes' lines
// are kept and drawn at the next frame, or at once when the view's picture
// is taken or flushed. Time is the platform clock's, so tests run it on a
// manual clock.
#pragma once
#include <cstdint>

namespace qln::controls {

class CDrawPacer {
public:
    static constexpr uint32_t kFrameMs = 16;

    explicit CDrawPacer(uint32_t frameMs = kFrameMs) : m_uFrameMs(frameMs) {}

    // Opens a pass; true when it opens a frame, in which the views draw.
    bool BeginPass();
    // Whether the pass opened last is a frame (true before the first pass
    // and while the pacer is switched off).
    bool FrameDue() const { return !m_bOn || m_bDue; }
    // Off: every pass is a frame. The next pass after switching on opens one.
    void SetOn(bool on);
    bool IsOn() const { return m_bOn; }
    // The next pass opens a frame whatever the clock says; until then
    // FrameDue is true.
    void Restart()
    {
        m_bStarted = false;
        m_bDue = true;
    }
    uint32_t FrameMs() const { return m_uFrameMs; }

private:
    uint32_t m_uFrameMs;
    uint64_t m_uLastFrame = 0;
    bool m_bStarted = false;
    bool m_bDue = true;
    bool m_bOn = true;
};

}  // namespace qln::controls
