// The launchers of the stitching and alignment calibration (number 3) and
// check (number 7), of the camera alignment (number 33) and of its validation
// (number 47), and of the oscilloscope stitch and alignment (number 46).
#pragma once

#include <cstdint>
#include <string>

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCalibrateAlignment = 3;
inline constexpr int32_t kTaskCheckAlignment = 7;
inline constexpr int32_t kTaskCameraAlignment = 33;
inline constexpr int32_t kTaskCameraAlignmentValidate = 47;
inline constexpr int32_t kTaskOscilloscopeStitchAndAlignment = 46;

void LaunchCalibrateAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCheckAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCameraAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCameraAlignmentValidate(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchOscilloscopeStitchAndAlignment(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
