// Raw-dump packed files: a text header ("[Rawtap]", "DataPointer=" with the
// header length in ten characters, one "name=length" line per packed file),
// then the packed files' bytes one after the other from offset DataPointer.
#pragma once
#include <cstdint>
#include <string>

namespace qln::viewer {

// Largest header the reader accepts; real dumps list a few dozen files.
inline constexpr int64_t kRawtapMaxDataPointer = 1024 * 1024;
// Caption of the boxes of the unpacking.
inline constexpr char kRawtapCaption[] = "Scopel";
// Longest name and length text of one entry line.
inline constexpr size_t kRawtapNameMax = 259;
inline constexpr size_t kRawtapLengthTextMax = 29;
// A packed file written only at a factory station.
inline constexpr char kRawtapOwnListName[] = "Rawtap.txt";

// Writes the packed files into the folder of the packed file (each replaced
// atomically) and saves that folder as the working folder. False, nothing
// written, when the file cannot be read or its DataPointer is 0, not a
// number, past the end of the file or above 1 MiB. Entries named with a
// separator, a colon or ".." are passed over; "Rawtap.txt" is written only
// with the factory test ini beside the program; an entry whose length does
// not fit in the rest of the file ends the walk (it and the later ones not
// written). True once the list has been walked.
bool UnpackRawtapFile(const std::string& path);

}  // namespace qln::viewer
