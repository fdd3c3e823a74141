// The lens correction's ruler scan and measurement framed by the scanner's
// stitching steps. Until the ruler scan is built the run logs that it is
// missing and refuses: the object keeps its neutral factors and an empty
// picture, which its user reads as "no lens correction done".
#pragma once
#include "errors/QlnResult.h"

class CLensCorrection;

// 0 when the ruler was scanned and measured.
QlnResult LensCorrectionRunWithStitch(CLensCorrection& lens);
