// What the scan and read paths ask of a pipeline's output: whether the scan
// type fits the output's colours, the bytes of an output line, the output
// format answer; and the place of a scanner error in the error table.
#pragma once
#include <cstdint>

namespace qln::lowlevel::pipedriver {

inline constexpr uint8_t kGrayScanType = 0xFC;
inline constexpr uint8_t kColourScanType = 0xFD;

// Scan types 0xFC (gray) and 0xFD (colour) must fit the colours per pixel of
// the pipeline's output (1 or 3); a colour scan on a colour-only mode may give
// one colour. Other scan types pass (0). A mismatch, a scanner without
// pipeline or a failed output-parameter read: -115 (the read's error when it
// fails).
int CheckGrayColorMatch(int localScanner, uint8_t scanType);

// Bytes per line of the pipeline's output; 0 without pipeline or on error.
int GetOutputBytesPerLine(int localScanner);

// The output format answer: pixels per line, colours per pixel and bytes per
// sample of the pipeline's output. 0 or -115 (no pipeline) or the pipeline's
// error; the outputs are 0 on failure.
int GetOutputFormat(int localScanner, int32_t& pixelsPerLine, uint8_t& colorsPerPixel, uint8_t& bytesPerSample);

// Position of the scanner error `code` (its low 16 bits) in the scanner error
// table; -1 when the table has no such entry.
int FindScannerErrorIndex(int code);

}  // namespace qln::lowlevel::pipedriver
