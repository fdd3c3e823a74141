// Result codes of the measurement code's failures: a test-suite error number
// (module 55) or a diagnostics code the scanner reported (module 100) looked
// up in the fixed error tables. Both give 0 for a number the table does not
// hold, a number outside 0-65535 (a result code already) included.
#pragma once
#include <cstdint>

int32_t ErrorNumberToResult(int32_t number);
int32_t DiagnosticsCodeToResult(int32_t code);
