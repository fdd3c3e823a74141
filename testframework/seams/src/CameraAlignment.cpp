/*
 * Logs each call under its operation's name; a request for a mode record is answered with null, so
 * callers must test the pointer first.
 */
#include "seams/CameraAlignment.h"

#include <string>

#include "Sharedstate/Logger.h"

namespace {

void Missing(const char* operation)
{
    Log_Msg(std::string("Three-camera analysis: ") + operation + " is not available in this build");
}

}  // namespace

CLiveGainOffset_Data* CLiveGainOffset::GetModeData(CContScan&)
{
    Missing("CLiveGainOffset::GetModeData");
    return nullptr;
}

void CLiveGainOffset::LogState() { Missing("CLiveGainOffset::LogState"); }
