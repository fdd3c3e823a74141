// Refusals for lack of rights, noted by whoever meets them (the machine's
// settings store, a scanner device) and told once by the one who knows what
// the user can do about it (the scanner library's open): a user outside the
// group of the scanners hears the cause once, not once per refused read.
#pragma once
#include <string>

namespace plat {

// What a user refused for lack of rights is told, once.
inline constexpr char kAccessRefusedHint[] =
    "no permission to use the scanner devices or settings; is the user in group scanner?";

// Notes that `what` (a file or device) was refused for lack of rights.
void NoteAccessRefused(const std::string& what);
// True once anything was refused for lack of rights in this process.
bool AccessWasRefused();
// The first refused file or device; empty when none was.
std::string FirstRefused();
// True the first time it is called after a refusal: the caller tells it.
bool TakeAccessRefusalToTell();

}  // namespace plat
