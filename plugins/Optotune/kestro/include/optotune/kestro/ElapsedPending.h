// TEMPORARY until the elapsed time control lands: not to be committed.
#pragma once
#include "controls/BasicTestControl.h"
namespace qln::optotune {
class CElapsed_Control : public controls::CBasicTestControl {
public:
    using CBasicTestControl::CBasicTestControl;
    void Start() { m_bRunning = true; }
    void Stop() { m_bRunning = false; }
    bool m_bRunning = false;
};
}  // namespace qln::optotune
