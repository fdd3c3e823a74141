/*
 * Works out the average data rate as total bytes over elapsed time. Begin reads the switch and
 * arms the log; Update then starts the clock and returns a text once data is being counted.
 */
#include "diaglogs/performance_log.h"

#include <sstream>

#include "pipeline/base/ini.h"
#include "platform/clock.h"

namespace qln::lowlevel::diag {
namespace {
double Now() { return static_cast<double>(plat::CurrentClock().NowMs()) / 1000.0; }
}  // namespace

void CPerformanceLog::Begin(const std::string& name) {
    sName = name;
    const int on = ReadPipralIniFile("EXTRAS", "LOG_PERFORMANCE", 0, false);
    iTotal = 0;
    iState = on == 1 ? 1 : 0;
    if (iState == 1) dStart = Now();
}

bool CPerformanceLog::Update(uint64_t bytes, std::string& text) {
    if (iState == 0) return false;
    // The call that starts the clock does not count its bytes. Empty calls before any counted data
    // restart it, so waiting does not lower the rate.
    if (iState == 1 || (bytes == 0 && iTotal == 0)) {
        dStart = Now();
        iState = 2;
        return false;
    }
    iTotal += bytes;
    dLast = Now();
    std::ostringstream s;
    s << "  Current avg speed in " << sName << " : "
      << static_cast<double>(iTotal) / (dLast - dStart) / 1024 / 1024 << " (MB/s)" << "\n";
    text = s.str();
    return true;
}

}  // namespace qln::lowlevel::diag
