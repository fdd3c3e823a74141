#include "seams/LiveStitchScan.h"

#include "Sharedstate/Logger.h"

QlnResult RunLiveStitchScan(CLiveStitchAnalysis&)
{
    Log_Msg("Live align-and-stitch: the scan step is not available in this build");
    return qln::errors::kEFail;
}
