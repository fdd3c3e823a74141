// The gray test's thread entries and the conversions of its gray tone match
// values. The entries take a ScannerThreadParameter whose last field is the
// CGrayTest; the starter marks the record running (CScanner::MarkThreadRunning)
// and polls CScanner::IsThreadRunning, which falls as the entry's last action
// on every way out. Each entry returns 0.
#pragma once
#include <cstdint>

#include "colourstitchlens/GrayTest.h"

struct ScannerThreadParameter;

// Reset, DoTest_Impl and Finish of the test in the parameter.
int GrayTestThread(ScannerThreadParameter* parameter);
// One step each.
int GrayTestThread_DoTest(ScannerThreadParameter* parameter);
int GrayTestThread_Reset(ScannerThreadParameter* parameter);
int GrayTestThread_Finish(ScannerThreadParameter* parameter);

// A value below 0 gives 0, above 254.5 gives 255, else the value rounded
// half up.
uint8_t GrayToByte(double value);
// The value limited to 0..255 (above 254.5 counts as 255) in thousandths.
int32_t GrayToMilli(double value);
// GrayToMilli as 4 bytes, most significant first.
void GrayToMilliBigEndian(double value, uint8_t* destination);
// -tolerance <= a - b <= tolerance.
bool IsWithinTolerance(double a, double b, double tolerance);
// The 1/256 form of a value (rounded half up, not limited), 16 bits.
uint16_t GrayTo256th(double value);
