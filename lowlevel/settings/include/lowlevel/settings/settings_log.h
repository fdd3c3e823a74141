// Where the settings layer's own diagnostics go.
//
// The layer writes only a few lines (a lock taken over from a dead process, a
// data folder that could not be made, a thread procedure that threw). They go
// to stderr until the library installs its own log with SetSettingsLogSink.
#pragma once
#include <functional>
#include <string>

namespace qln::lowlevel {

using SettingsLogSink = std::function<void(const std::string& line)>;

// Replaces the sink (an empty function restores stderr). Returns the previous one.
SettingsLogSink SetSettingsLogSink(SettingsLogSink sink);

// Writes one line through the current sink.
void SettingsLog(const std::string& line);

}  // namespace qln::lowlevel
