// The exported C entries of the raw scan files and the scan modes.
#include "QlnLowLevel.h"
#include "lowlevel/rawfile/raw_file_entries.h"

namespace rf = qln::lowlevel::rawfile;

extern "C" {

// The extern "C" linkage rules out overloads and leaves plain C types in the signatures. The
// wrapper checks nothing: arguments, null pointers included, go on unchanged and the entry's int
// comes back as it is.
QLN_LOWLEVEL_API int writeRawFileHeader(int hScanner, void* header, void (*getBuffer)(void** buffer),
                                        void (*write)(const void* data, int length)) {
    return rf::WriteRawFileHeaderEntry(hScanner, header, getBuffer, write);
}
// Unlike the void write callback above, read returns an int, so this client function can report a
// short or failed transfer.
QLN_LOWLEVEL_API int readRawFileHeader(int hScanner, void* header, int (*read)(void* buffer, int length)) {
    return rf::ReadRawFileHeaderEntry(hScanner, header, read);
}
QLN_LOWLEVEL_API int scanToRawFile(int hScanner, void (*scanDone)(int result), const char* path) {
    return rf::ScanToRawFileEntry(hScanner, scanDone, path);
}
// The header is an untyped pointer, so the compiler checks neither its type nor its size.
QLN_LOWLEVEL_API int scanFromRawFile(int hScanner, const char* path, void* header) {
    return rf::ScanFromRawFileEntry(hScanner, path, header);
}
QLN_LOWLEVEL_API int scanInitCombined(int hScanner) { return rf::ScanInitCombinedEntry(hScanner); }
// getEmptyBuffer returns nothing itself; buffer and size both come back through its pointer
// arguments.
QLN_LOWLEVEL_API int scanInitRaw(int hScanner, void (*getEmptyBuffer)(void** buffer, int* size),
                                 void (*bufferFilled)(void* buffer, int filled),
                                 void (*scanEnded)(int lines, int result, int linesNotNegative)) {
    return rf::ScanInitRawEntry(hScanner, getEmptyBuffer, bufferFilled, scanEnded);
}
// The counterpart for the other direction: here the client hands over filled buffers with their
// used length.
QLN_LOWLEVEL_API int scanInitConvert(int hScanner, void (*getFilledBuffer)(void** buffer, int* used),
                                     void (*releaseBuffer)(void* buffer),
                                     void (*scanEnded)(int lines, int result, int linesNotNegative)) {
    return rf::ScanInitConvertEntry(hScanner, getFilledBuffer, releaseBuffer, scanEnded);
}

}  // extern "C"
