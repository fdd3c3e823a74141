// Export marker of libCalport: the classes, constants and records that the
// test suite's deliverables use; everything else stays inside the library.
#pragma once

#define CALPORT_API __attribute__((visibility("default")))

// Result of a call with an argument the operation cannot serve (an unsized
// table, a page type outside the accepted ones, a one-entry computed curve).
inline constexpr int kCalportParameterError = -100;
