// The worker's error texts: result codes as the texts of the error text
// library (libFaultlex.so in the program's folder, loaded for each request
// and freed again). The worker runs without a window of its own, so unlike
// the test programs' forms these never show a box, whatever is missing.
#pragma once

#include <cstdint>

namespace qln::worker {

// Logs the text of a result code and appends it to "LastError.txt" and, on a
// factory test station ("Fct_Kaldor6.INI" beside the program), as a block to
// "Scanner.txt". 2 stands for the scanner's last sense data. Nothing for 0.
void LogScannerErrorToFile(int32_t code, int32_t scannerHandle, const char* ignored = nullptr);
// The text of a result code into the caller's buffer and "LastError.txt".
void GetErrorText(int32_t code, int32_t scannerHandle, char* buffer, int length, const char* ignored = nullptr);
// The library's translated text with that id into the caller's buffer.
void GetTranslatedErrorText(int32_t id, char* buffer, int length);

}  // namespace qln::worker
