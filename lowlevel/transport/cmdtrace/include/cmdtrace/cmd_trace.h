// The SCSI command trace of the scanner library's transports: start and end
// lines of every command, the request block before and after the I/O, the data
// moved, sense codes with their names, and a check of image line lengths that
// saves the image data of a failed check to a dump file.
//
// Every line goes into the library's trace stream (core/trace_stream.h) as
// "<process tag> <dashes><text>". Nothing is written while the trace is not
// active (InitSrbTrace not called, or both switches off) or while the trace
// stream is closed; then every function returns after one test.
//
// The functions are called from the transports' threads. The switches are set
// once by InitSrbTrace; the line-check state and the image ring are shared by
// the whole process and kept under one lock, so two scans traced at the same
// time mix their counts but never corrupt them.
//
// Dump files go to the library's log folder (the product data folder of the
// settings, or the folder set with SetDumpFolder), are created new (never
// through an existing file or link) and readable by this user only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "transport/scsi_commands.h"

namespace qln::cmdtrace {

// Reads the switches from the library's ini file ([LOG] GLOBAL_ENABLE,
// SRB_BEFORE, SRB_AFTER, SRB_IO, SRB_IMAGE_IO, SRB_TAGS_BUFFERS;
// [CHECK_LINE_LENGTH] ENABLE, MAX_ERRORS, BEEP_ON_ERROR) with the trace level
// as it is now. Returns 1.
int InitSrbTrace(const std::string& iniPath);
// Switches everything off and frees the image ring (library shutdown, tests).
void ShutdownSrbTrace();

struct Switches {
    bool traceEnabled = false;
    bool blockBefore = false;
    bool blockAfter = false;
    bool data = false;
    bool imageData = false;
    bool bufferTags = false;
    bool lineCheck = false;
    int maxErrors = 10;
    bool beep = false;
};
Switches CurrentSwitches();
bool IsActive();

// One trace line from a printf format: prefix, time stamp, a blank and the
// message (at most 1023 characters). A trailing "\n" of the message is its
// line end.
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%02d:%02d:%02d,%03d" of the local time.
std::string TraceTime();

// Name of an opcode for start and end lines ("" for codes without a name;
// codes above 0x3C are named by the few 12-byte commands the library sends).
const char* ScsiCommandName(uint8_t opcode);
// Name of a sense code (ASC x 256 + ASCQ); "unknown" for codes not in the table.
const char* SenseCodeName(int code);

// SCSI form, around each command of the SCSI/IEEE 1394 transport.
void TraceSrbBefore(const ScsiRequestBlock& srb);
void TraceSrbAfter(const ScsiRequestBlock& srb);
// Network form, around each command of the Ethernet transport.
void TraceIpSrbBefore(const ScsiRequestBlock& srb);
void TraceIpSrbAfter(const ScsiRequestBlock& srb);
void TraceIpSense(std::span<const uint8_t> reply);
// USB still-image transport: the 14 command bytes, and each status reply.
void TraceUsbCommand(std::span<const uint8_t> packet);
void TraceUsbSense(std::span<const uint8_t> reply);
void TraceAscAscq(uint8_t asc, uint8_t ascq);

// SET WINDOW parameter list (8-byte header, then the window descriptor).
void TraceSetWindow(std::span<const uint8_t> window);
// After a READ of image data: bytesPerLine -1 keeps the assumed width.
void TraceImageData(std::span<const uint8_t> data, int requested, int received, int bytesPerLine);
void ResetLineCheck();

// Test and shutdown support.
// Clears the line-check state (width, mode, letter, counts) and frees the ring.
void ResetLineCheckState();
int AssumedLineWidth();
int TotalLines();
// Folder of the dump files; empty gives the library's log folder.
void SetDumpFolder(const std::filesystem::path& folder);
// Path of the last dump file written (empty when none).
std::filesystem::path LastDumpFile();
// What a failed check with the beep switch on does (default: a bell on stderr
// when it is a terminal). Null restores the default.
void SetBeepHandler(std::function<void()> handler);

}  // namespace qln::cmdtrace
