// Result codes of the image-file module (module 0x47). Every operation of the
// writer, the coders and the reader reports one of these; 0 is success.
#pragma once
#include <cstdint>

#include "errors/QlnResult.h"

namespace qln::imagefiles {

inline constexpr QlnResult kOk = 0;
inline constexpr QlnResult kInvalidTiffArguments = 0x84470014u;  // "Invalid tiff-arguments"
inline constexpr QlnResult kTifOutOfMemory = 0x84470015u;        // "tif out of memory"
inline constexpr QlnResult kCantOpenTif = 0x84470016u;           // "Can't open tif-file"
inline constexpr QlnResult kCantWriteTif = 0x84470017u;          // "Can't write tif-file"
inline constexpr QlnResult kCantSeekTif = 0x84470018u;           // "Can't seek tif-file"
inline constexpr QlnResult kCantOpenIcc = 0x84470019u;           // "Can't open icc-file"
inline constexpr QlnResult kCantReadTif = 0x8447001au;           // "Can't read tif-file"
inline constexpr QlnResult kCantWriteIcc = 0x8447001bu;          // "Can't write icc-file"
inline constexpr QlnResult kTifFormatError = 0x8447001cu;        // "Tif format error"
inline constexpr QlnResult kTifReadTooLong = 0x8447001du;        // "Tif read too long"
inline constexpr QlnResult kUnsupportedTif = 0x8447001eu;        // "Unsupported tif format"
inline constexpr QlnResult kInvalidHuffmanArguments = 0x84470028u;  // "Invalid huffman coder-arguments"
inline constexpr QlnResult kExceedsFormatLimit = 0x8447003cu;       // "File exceeds format limit"
// Category 0: the user can act on it (free disk space).
inline constexpr QlnResult kUnableToWriteFile = 0x804703f2u;

// Text of a code of this module; empty for codes it does not know.
const char* ImageFileResultText(QlnResult code);

}  // namespace qln::imagefiles
