// The worker's error texts over the test programs' client of the error text
// library, in its forms without a box.
#include "tasks/WorkerErrorText.h"

#include "errors/ErrorTextClient.h"

namespace qln::worker {
namespace {

// The scan and calibration code built into the worker reports through the
// test programs' forms: in the worker they show no box either.
[[maybe_unused]] const bool g_noBoxes = (ShowErrorTextBoxes(false), true);

}  // namespace

void LogScannerErrorToFile(int32_t code, int32_t scannerHandle, const char* /*ignored*/) {
  LogErrorCodeWithoutBox(static_cast<QlnResult>(code), scannerHandle);
}

void GetErrorText(int32_t code, int32_t scannerHandle, char* buffer, int length, const char* /*ignored*/) {
  GetErrorCodeTextWithoutBox(static_cast<QlnResult>(code), scannerHandle, buffer, length);
}

void GetTranslatedErrorText(int32_t id, char* buffer, int length) { GetTranslatedTextWithoutBox(id, buffer, length); }

}  // namespace qln::worker
