// The worker's start block: what a host fills in to start a run of a
// calibration program, and the callbacks through which it hears of the run.
// Host and worker share this layout (176 bytes) and the C++ library's string
// type, so both are built against the same library. The worker borrows the
// block from Start until the run's last callback; the host keeps it alive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The run's result: -1 refused, else a non-zero result code.
using ResultCallback = void (*)(void* user, int32_t code);
// Estimated seconds left, 0 when the run is over (the erase: 100 down to 0).
using ProgressCallback = void (*)(void* user, int32_t value);
// The sheet kind a task needs in the scanner: true when it is in place,
// false to cancel the run.
using QuestionCallback = bool (*)(void* user, int32_t id);
// The name of a missing reference file: the answer, or null to cancel the
// run. The worker copies the answer before the callback's next call and never
// frees it; the host keeps it valid until the callback has returned.
using TextCallback = const char* (*)(void* user, const char* text);
// Seconds of warm-up left, 0 when warm, -1 at an error or a cancel.
using WarmUpCallback = void (*)(void* user, int32_t seconds);
// A failed task whose error flow allows no recovery.
using ErrorNotifyCallback = void (*)(void* user);

// What a run does: the three calibration programs of the scanner's family,
// its service program, or one named section of the given program.
inline constexpr int32_t kStartFullCalibration = 0;
inline constexpr int32_t kStartMechanicalCalibration = 1;
inline constexpr int32_t kStartColourCalibration = 2;
inline constexpr int32_t kStartServiceProgram = 3;
inline constexpr int32_t kStartSection = 4;

struct StartParams {
    // The program file (".ini"), or the folder of the family folders.
    std::string program;
    // When not empty, the run's log folder.
    std::string logFolder;
    // Kind 4: the section whose task list runs.
    std::string section;
    // 0 or less: the first scanner found.
    int32_t scannerId = 0;
    ResultCallback onResult = nullptr;
    ProgressCallback onProgress = nullptr;
    QuestionCallback onQuestion = nullptr;
    TextCallback onText = nullptr;
    WarmUpCallback onWarmUp = nullptr;
    ErrorNotifyCallback onTaskError = nullptr;
    // Passed back as the first argument of every callback.
    void* user = nullptr;
    int32_t kind = kStartFullCalibration;
    // Non-zero: the run's tasks hold a reservation of the scanner.
    uint8_t reserveScanner = 0;
    // Zero: the run empties its log folder before the first task.
    uint8_t keepLogFolder = 0;
    // Chooses the company folder of the default log folder.
    int32_t brandIndex = 0;
};

static_assert(sizeof(std::string) == 32, "the block's texts are the C++ library's 32-byte strings");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StartParams, program) == 0);
static_assert(offsetof(StartParams, logFolder) == 32);
static_assert(offsetof(StartParams, section) == 64);
static_assert(offsetof(StartParams, scannerId) == 96);
static_assert(offsetof(StartParams, onResult) == 104);
static_assert(offsetof(StartParams, onProgress) == 112);
static_assert(offsetof(StartParams, onQuestion) == 120);
static_assert(offsetof(StartParams, onText) == 128);
static_assert(offsetof(StartParams, onWarmUp) == 136);
static_assert(offsetof(StartParams, onTaskError) == 144);
static_assert(offsetof(StartParams, user) == 152);
static_assert(offsetof(StartParams, kind) == 160);
static_assert(offsetof(StartParams, reserveScanner) == 164);
static_assert(offsetof(StartParams, keepLogFolder) == 165);
static_assert(offsetof(StartParams, brandIndex) == 168);
#pragma GCC diagnostic pop
static_assert(sizeof(StartParams) == 176);
