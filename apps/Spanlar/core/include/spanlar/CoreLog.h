// The application core's log lines. The program routes them into its log
// file; until then (and in tests that do not catch them) they go to stderr.
#pragma once

#include <functional>
#include <string>

namespace qln::spanlar {

using CoreLogSink = std::function<void(const std::string& line)>;
// Installs the sink (null: stderr); returns the previous one.
CoreLogSink SetCoreLogSink(CoreLogSink sink);
void CoreLog(const std::string& line);

}  // namespace qln::spanlar
