// The scanner interface: every scan* entry of the library ends in one of these
// operations of the process's scanner object. Scanners are addressed by their
// local scanner index (1..99). The order of the operations is the interface's
// layout and is kept as it is.
#pragma once
#include <cstdint>
#include <string>

namespace qln::lowlevel {

// Gives the library's entries one abstract surface over the scanner object. An index selects the
// scanner, and results come back as a return code plus values written through the pointers passed
// in. Nearly all operations are pure; the few with a default let an implementation omit them.
// Inserting or moving a virtual shifts the slots behind it, so a caller compiled against the
// earlier order would reach the wrong operation.
class QlnLowLevelScannerInterface {
public:
    virtual ~QlnLowLevelScannerInterface() = default;
    virtual int scanOpenLib() = 0;
    virtual int scanCloseLib() = 0;
    virtual int scanRescanScsiBus() = 0;
    virtual int scanOpenScanner(int index) = 0;
    virtual int scanCloseScanner(int index) = 0;
    // After -1001 the value may stem from an earlier command: a live holder of the device lock
    // leaves the record untouched, while a failed wait stores 158.
    virtual int scanGetLastAsc(int index) = 0;
    virtual int scanSetLastAsc(int index, int sense) = 0;
    // index is read as well as written: the walk goes on from it unless first is 1. With records 1
    // and 3 filled, the null list source yields 1, then 3, then -117.
    virtual int scanGetNextScanner(int* index, int* isOpen, int first) = 0;
    virtual int scanGetScannerInfo(int index, int* info1, int* info2, int* isOpen) = 0;
    virtual int scanGetScannerId(int index, int* id) = 0;
    virtual int scanSetScsiParameters() = 0;
    virtual int scanGetScsiParameters() = 0;
    virtual int scanInit(int* index) = 0;
    virtual int scanGetNextId(int first) = 0;
    virtual int scanGetScsiInfo(int index, int* info1, int* info2) = 0;
    virtual int scanTestUnitReady(int index) = 0;
    virtual int scanInquiry(int index, uint8_t* data, int length) = 0;
    virtual int scanInquiryPage(int index, uint8_t* data, int length, int page) = 0;
    virtual int scanScan(int index, uint8_t* windowList, int length) = 0;
    virtual int scanGetBufferStatus(int index, uint8_t* data, int length) = 0;
    virtual int scanUseLargeBuffers(int index) = 0;
    virtual int scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) = 0;
    virtual int scanReadImageData(int index, uint8_t* data, int length, int* received, int value4, int value5) = 0;
    virtual int scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) = 0;
    // window is not const because SET WINDOW may change the speed byte 68, which the list reaches
    // only from a length of 69. Speed 10 is held there as 138.
    virtual int scanSetWindow(int index, uint8_t* window, int length) = 0;
    virtual int scanSetTiledThr(int index, uint8_t* table, int length) = 0;
    virtual int scanGetError(uint16_t* sense) = 0;
    virtual int scanObjectPosition(int index, int function, int count) = 0;
    virtual int scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) = 0;
    virtual int scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) = 0;
    virtual int scanReceiveDiagnostic(int index, uint8_t* data, int length) = 0;
    virtual int scanSendDiagnostic(int index, uint8_t* data, int length) = 0;
    virtual int scanClose() = 0;
    virtual int scanReleaseUnit(int index) = 0;
    virtual int scanReserveUnit(int index) = 0;
    virtual int scanGetLineLength(uint8_t* data, int length, int* lineLength, int kind) = 0;
    virtual int scanGetHardwareType(int index) = 0;
    // Defaults: E_FAIL (0x80004005).
    virtual int scanGetHostIp(int index, char* buffer, int size);
    // Read as int, the default is -2147467259, so compare for nonzero or negative, not for -1.
    virtual int scanGetHostName(int index, char* buffer, int size);
    // Default: 0.
    virtual int scanUseSafeUSBTransfer(int index, int on);
    virtual int SetExpectedBytesPerLine(int index, int bytesPerLine) = 0;
    virtual bool GetPcIpAndMask(int index, uint32_t* address, uint32_t* mask) = 0;
    // Bit 0x04 selects the image-data protocol and 0x20 its TCP form, so 0x24 sets both. index is
    // unsigned: a caller's -1 arrives as a huge value, which only an upper bound check catches.
    virtual void SetGigabitProperties(unsigned index, uint8_t properties) = 0;
    virtual void scanToRawFile(int value1, int value2) = 0;
    virtual void scanFromRawFile(int value1, int value2) = 0;
    virtual bool HasNoOfSTIscannersChanged() = 0;
    // key comes without a length, so caller and implementation must agree on its size.
    virtual void SetVedEruruReservationKey(unsigned index, const uint8_t* key) = 0;
    virtual bool IsReservedByKey(int index) = 0;
    virtual int scanSpeedTest(int index) = 0;
    virtual bool IsScannerUsb3Connected(int index) = 0;
    virtual bool IsAutoConfigured(int index) = 0;
    // USB scanner service only: the service's connection text ('2', '3' or
    // '?'); a single blank when the service is not connected.
    virtual std::string GetUsbServiceConnectionText(int /*index*/) { return " "; }
};

}  // namespace qln::lowlevel
