// The exported C entries of the window, scan, send and read family. Each
// forwards to its C++ body; nothing is thrown across the interface.
#include "QlnLowLevel.h"
#include "api/api_entries.h"

namespace api = qln::lowlevel::api;

extern "C" {

QLN_LOWLEVEL_API int scanSetWindow(int hScanner, void* window, int length) {
    return api::ScanSetWindow(hScanner, window, length);
}
QLN_LOWLEVEL_API int scanScan(int hScanner, void* windowList, int length) {
    return api::ScanScan(hScanner, windowList, length);
}
QLN_LOWLEVEL_API int scanSend(int hScanner, void* buffer, int length, int dataType, int qualifier) {
    return api::ScanSend(hScanner, buffer, length, dataType, qualifier);
}
QLN_LOWLEVEL_API int scanSend2(int hScanner, void* buffer, int length, int dataType, int qualifier, int cycleInst) {
    return api::ScanSend2(hScanner, buffer, length, dataType, qualifier, cycleInst);
}
QLN_LOWLEVEL_API int scanRead(int hScanner, void* buffer, int length, int dataType, int qualifier, int* received) {
    return api::ScanRead(hScanner, buffer, length, dataType, qualifier, received);
}
QLN_LOWLEVEL_API int scanReadImageData(int hScanner, void* buffer, int length, int dataType, int qualifier,
                                       int* received) {
    return api::ScanReadImageData(hScanner, buffer, length, dataType, qualifier, received);
}
QLN_LOWLEVEL_API int scanReadImageAndMetaData(int hScanner, int cycleNr, void* image, int imageLength,
                                              int* imageReceived, void* metadata, int metadataLength,
                                              int* metadataReceived) {
    return api::ScanReadImageAndMetaData(hScanner, cycleNr, image, imageLength, imageReceived, metadata,
                                         metadataLength, metadataReceived);
}

}  // extern "C"
