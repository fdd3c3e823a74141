// The base of the suite's small calibration tests: picture saving, the
// simulation source and the abort request that makes the next step return
// its stored result at once.
#pragma once

#include <atomic>
#include <string>

class CBaseTest {
public:
    CBaseTest() = default;
    CBaseTest(const CBaseTest&) = delete;
    CBaseTest& operator=(const CBaseTest&) = delete;

    // Slot 0; may be called from another thread.
    virtual void SetAbort(bool abort) { m_bAbort = abort; }
    virtual ~CBaseTest() = default;

    bool m_bSavePicture = false;
    bool m_bSaveOnError = false;
    // Folder and file-name prefix of saved pictures.
    std::string m_strPicturePrefix;
    // Take the picture from a file instead of scanning.
    bool m_bSimulate = false;
    std::string m_strSimulationPrefix;
    std::atomic<bool> m_bAbort{false};
};
