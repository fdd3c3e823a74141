// QLN_PIXEL_PASS marks a function that runs short loops over every pixel or
// sample of a picture (a median, an edge map, a sum of lines) whose branches
// are the pixels' arithmetic (minima, thresholds), not the reading of what
// the input holds (sizes, records, texts).
//
// In the fuzzing build every comparison of such a loop calls the fuzzers'
// comparison hooks and every branch bumps a coverage counter that all threads
// share: per pixel a call, the loop no longer vectorised, and where several
// threads run it at once the counters' cache lines pass from processor to
// processor. Those passes go without the coverage hooks (the sanitizers'
// checks stay); the parsers and the callers' checks of the picture's size
// keep theirs. Without the fuzzing build the mark is empty.
#pragma once

#if defined(__clang__)
#define QLN_PIXEL_PASS __attribute__((no_sanitize("coverage")))
#else
#define QLN_PIXEL_PASS
#endif
