/*
 * Logs one line and returns kEFail, leaving the lens object untouched.
 */
#include "seams/LensCorrectionRun.h"

#include "Sharedstate/Logger.h"

QlnResult LensCorrectionRunWithStitch(CLensCorrection&)
{
    Log_Msg("Lens correction: the ruler scan is not available in this build");
    return qln::errors::kEFail;
}
