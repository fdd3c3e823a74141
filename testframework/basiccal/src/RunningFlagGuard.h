// Clears the running flag of a calibration thread record when an entry
// leaves, whichever way: the starter may drop the record as soon as the flag
// is down, so nothing may touch the record afterwards.
#pragma once
#include "basiccal/BasicCalibrationThread.h"

class RunningFlagGuard {
public:
    explicit RunningFlagGuard(BasicCalibrationThreadParameter& record) : m_record(record) {}
    ~RunningFlagGuard() { m_record.m_bRunning = false; }
    RunningFlagGuard(const RunningFlagGuard&) = delete;
    RunningFlagGuard& operator=(const RunningFlagGuard&) = delete;

private:
    BasicCalibrationThreadParameter& m_record;
};
