/* Public C interface of the scanner library QlnLowLevel (64-bit build:
 * libQlnLowLevel64.so). Usable from C and C++. Clients load the library by
 * absolute path and bind the entries by name.
 *
 * The scan* entries are added here as the library gains them; this version
 * carries the API return codes and the library's interface version. */
#ifndef QLNLOWLEVEL_H
#define QLNLOWLEVEL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QLN_LOWLEVEL_BUILD)
#define QLN_LOWLEVEL_API __attribute__((visibility("default")))
#else
#define QLN_LOWLEVEL_API
#endif

/* API return codes of the scan* entries. Positive values other than the ones
 * below are the scanner's status or a sense code. */
#define QLN_SCAN_OK                      0
#define QLN_SCAN_CHECK_CONDITION         2     /* sense code through scanGetLastAsc */
#define QLN_SCAN_COMMAND_EXCEPTION       5     /* the command failed inside its transport */
#define QLN_SCAN_PROTOCOL_ERROR          8     /* device lost; nothing was sent */
#define QLN_SCAN_RESERVATION_CONFLICT    34
#define QLN_SCAN_OPERATION_ABORTED       995
#define QLN_SCAN_DEVICE_NOT_CONNECTED    1167
#define QLN_SCAN_INCORRECT_STATUS        11264 /* 0x2C00 */
#define QLN_SCAN_INCORRECT_STATUS_REBOOT 11266 /* 0x2C02 */
#define QLN_SCAN_PARAMETER_ERROR         (-100)
#define QLN_SCAN_NO_INTERFACE_BOARD      (-110)
#define QLN_SCAN_DRIVER_NOT_FOUND        (-111)
#define QLN_SCAN_SCSI_PROTOCOL_ERROR     (-112)
#define QLN_SCAN_OS_ERROR                (-113)
#define QLN_SCAN_IO_NOT_COMPLETED        (-114)
#define QLN_SCAN_INTERNAL_ERROR          (-115)
#define QLN_SCAN_DRIVER_TOO_OLD          (-116)
#define QLN_SCAN_NO_SCANNER              (-117)
#define QLN_SCAN_DRIVER_MISSING          (-118)
#define QLN_SCAN_SCANNER_NOT_CLOSED      (-119)
#define QLN_SCAN_ETHERNET_TIMEOUT        (-120)
#define QLN_SCAN_ALREADY_OPEN            (-150)
#define QLN_SCAN_NOT_OPEN                (-151)
#define QLN_SCAN_ALREADY_CLOSED          (-152)
#define QLN_SCAN_UNKNOWN_HANDLE          (-153)
#define QLN_SCAN_DEVICE_LOCK_FAILED      (-1001)
#define QLN_SCAN_DEVICE_UNLOCK_FAILED    (-1002)
#define QLN_SCAN_THREAD_TIMEOUT          (-1003) /* the command did not end in time */
#define QLN_SCAN_THREAD_ERROR            (-1004)
#define QLN_SCAN_CONNECTION_LOST         (-1005)

/* Scanner handles given to clients are 100 or more. */
#define QLN_SCAN_FIRST_HANDLE            100

/* Version of this C interface (grows when entries are added). */
QLN_LOWLEVEL_API int QlnLowLevelInterfaceVersion(void);


/* ---- Library entries, opening scanners and the second family ------------
 * (lowlevel/api). Results are the API return codes above unless a comment
 * says otherwise; "bool" entries return 1 or 0. */
#ifdef __cplusplus
}
#else
#include <stdbool.h>
#endif
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif

/* Caller identification of scanOpenLib2 (exact texts). */
#define QLN_CALLER_TEST_SUITE            "QLN TEST SUITE, CALIBRATION, DIAGNOSTICS"
#define QLN_CALLER_SCANNING_APPLICATION  "QLN SCANNING APPLICATION"

/* Host callbacks of setCallBacks (passed by value). startThread runs
 * body(bodyArgument) on a thread of the host; text1 and text2 are kept up to
 * 199 characters. */
#ifndef QLN_TCALLBACKS_DEFINED
#define QLN_TCALLBACKS_DEFINED
typedef struct tCallbacks {
    void (*startThread)(const char* name, int priority, int reserved, void (*body)(void*), void* bodyArgument);
    void* callback2;
    void* callback3;
    void* callback4;
    void* callback5;
    const char* text1;
    const char* text2;
    int32_t value[7];
} tCallbacks;
#endif

QLN_LOWLEVEL_API int scanOpenLib(void);
QLN_LOWLEVEL_API int scanCloseLib(void);
QLN_LOWLEVEL_API int scanClose(void);
QLN_LOWLEVEL_API bool scanReserveLib(void);
QLN_LOWLEVEL_API bool scanReleaseLib(void);
/* first = 1 restarts the walk; -117 after the last scanner. */
QLN_LOWLEVEL_API int scanGetNextScanner(int* hScanner, int* isOpen, int first);
QLN_LOWLEVEL_API int scanGetNextId(int first, int second);
QLN_LOWLEVEL_API int scanGetScannerInfo(int hScanner, int* info1, int* info2, int* isOpen);
QLN_LOWLEVEL_API int scanGetScannerId(int hScanner, int* id);
QLN_LOWLEVEL_API int scanRescanScsiBus(void);
QLN_LOWLEVEL_API bool HasNoOfSTIscannersChanged(void);
QLN_LOWLEVEL_API bool IsAutoConfigured(int hScanner);
QLN_LOWLEVEL_API bool IsScannerUsb3Connected(int hScanner);
/* address and mask: 4 bytes each (IPv4, network order). */
QLN_LOWLEVEL_API bool GetPcIpAndMask(int hScanner, void* address, void* mask);
/* 0, 1 (not a network scanner), 2 (buffer too small), -100, -115. */
QLN_LOWLEVEL_API int scanGetHostIp(int hScanner, char* buffer, int size);
QLN_LOWLEVEL_API int scanGetHostName(int hScanner, char* buffer, int size);
/* key: the 6-byte reservation key, or null to clear it. */
QLN_LOWLEVEL_API void SetVedEruruReservationKey(int hScanner, const void* key);

QLN_LOWLEVEL_API int scanOpenScanner(int hScanner);
QLN_LOWLEVEL_API int scanCloseScanner(int hScanner);
QLN_LOWLEVEL_API int scanInit(int* hScanner);

QLN_LOWLEVEL_API int scanOpenLib2(const char* callerText);
QLN_LOWLEVEL_API int setCallBacks(tCallbacks callbacks);
/* -100 when the folder is empty or does not exist. */
QLN_LOWLEVEL_API int setFlashOnDiscBase(int ignored, const char* folder);
QLN_LOWLEVEL_API int scanApplyDataProcessing(int on);
/* The machine's 6-byte Ethernet reservation key. */
QLN_LOWLEVEL_API const unsigned char* GetReservationKey(void);
QLN_LOWLEVEL_API bool DumpGlobalTable(char* buffer, int size);
/* bootType 1 warm reboot, 2 cold reboot, 3 diagnostic 0x0002. */
QLN_LOWLEVEL_API int scanCloseScannerAndReboot(int hScanner, int bootType);

/* Error-code and message entries: result codes (QlnResult) of API return
 * codes, sense codes and diagnostic codes, and their texts. Narrow texts are
 * UTF-8, wide texts UTF-16 with the length in 16-bit units; a longer text is
 * cut and terminated. Message entries return 0, or 0x80004005 (no text). */
QLN_LOWLEVEL_API uint32_t scanErrorReturnCode2QlnResult(int code);
QLN_LOWLEVEL_API uint32_t scanAscAscq2QlnResult(int sense);
QLN_LOWLEVEL_API uint32_t scanDiagnosticsErrorCode2QlnResult(int code);
QLN_LOWLEVEL_API uint32_t scanGetErrorMessageFromQlnResult(uint32_t resultCode, char* buffer, int length,
                                                           int preferFirstMap);
QLN_LOWLEVEL_API uint32_t scanGetErrorMessageFromQlnResultUnicode(int hScanner, uint32_t resultCode, uint16_t* buffer,
                                                                  int length, int preferFirstMap);
QLN_LOWLEVEL_API uint32_t scanGetErrorMessage(int sense, char* buffer, int length);
QLN_LOWLEVEL_API uint32_t scanGetErrorMessageUnicode(int hScanner, int sense, uint16_t* buffer, int length);
QLN_LOWLEVEL_API uint32_t scanGetDiagnosticsErrorMessage(int code, char* buffer, int length);
QLN_LOWLEVEL_API uint32_t scanGetDiagnosticsErrorMessageUnicode(int hScanner, int code, uint16_t* buffer, int length);
/* restart = 1 starts the walk again; 0 after the last text. */
QLN_LOWLEVEL_API uint32_t scanGetErrorNextErrorMessage(char* buffer, int length, int restart, int preferFirstMap);
QLN_LOWLEVEL_API uint32_t scanGetErrorNextErrorMessageUnicode(int hScanner, uint16_t* buffer, int length, int restart,
                                                              int preferFirstMap);
/* ---- end of the library entries (lowlevel/api) ---- */

/* ---- command entries (lowlevel/api/src/command_exports.cpp) ---- */
/* One scanner command each. hScanner: an API handle (100 or more) or a local
 * scanner number. Buffers must hold `length` bytes; a negative length or a
 * null buffer with a length is refused with -100. */
QLN_LOWLEVEL_API int scanTestUnitReady(int hScanner);
/* length: at most 255 bytes are asked for. */
QLN_LOWLEVEL_API int scanInquiry(int hScanner, void* buffer, int length);
QLN_LOWLEVEL_API int scanInquiryPage(int hScanner, void* buffer, int length, int page);
QLN_LOWLEVEL_API int scanGetBufferStatus(int hScanner, void* buffer, int length);
QLN_LOWLEVEL_API int scanSetTiledThr(int hScanner, void* table, int length);
/* Parameters 00 02 00 ... reserve the library for the caller while nobody
 * holds it; 00 00 ... give that reservation back. */
QLN_LOWLEVEL_API int scanSendDiagnostic(int hScanner, void* parameters, int length);
/* 4-byte header, then 64-byte records sorted by the weight of their error
 * codes; -1 when memory runs out. */
QLN_LOWLEVEL_API int scanReceiveDiagnostic(int hScanner, void* buffer, int length);
QLN_LOWLEVEL_API int scanObjectPosition(int hScanner, int function, int position);
/* Only a registered API handle (100 or more); -100 otherwise. */
QLN_LOWLEVEL_API int scanReserveUnit(int hScanner);
/* 34 unless this process holds the unit. */
QLN_LOWLEVEL_API int scanReleaseUnit(int hScanner);
/* Backup of the scanner's stored calibration in a folder (a trailing separator
   is fine; a relative one is taken from the working folder), its removal and
   its restore; the second text is the scanner's serial number. 0, or a library
   result code (module 0x33); -100 for an unregistered handle or a null folder.
   Before anything is read or written, all three refuse (error 99; the reason
   in the scanner's pipeline log) a folder that is a symbolic link, or one
   below a folder that someone other than root, the calling user or a member
   of the user's groups may change: every folder from the root down to the
   backup folder (down to the nearest existing one when it is still to be
   made) must belong to root or the user, or be a set-group-id folder of one of
   the user's groups, and be writable by nobody else, unless it has the sticky
   bit (/tmp); a link on the way must belong to root or the user (or one of the
   user's groups) and is judged where it leads. backupRestore also refuses
   (error 98) unless the serial number is not empty and equals the serial
   number the backup's info.dat names (a backup without info.dat, made before
   it existed, is not compared) and the connected scanner's serial number; an
   empty serial number never stands for the scanner's. */
QLN_LOWLEVEL_API int backupCreate(int hScanner, const char* folder, const char* serial);
QLN_LOWLEVEL_API int backupRemove(int hScanner, const char* folder, const char* serial);
QLN_LOWLEVEL_API int backupRestore(int hScanner, const char* folder, const char* serial);
/* The text under which the scanner is shown: its name and, in brackets, its
   connection ("Model 36 (USB)"); the buffer of size bytes (1-255) always ends
   with a zero. 0; -100 for an unregistered handle. */
QLN_LOWLEVEL_API int scanGetScannerNameToDisplay(int hScanner, char* buffer, unsigned char size);
/* The client's text as a line of the scanner's pipeline log, respectively of
   its external log; nothing for a scanner without pipeline. 0; -100. */
QLN_LOWLEVEL_API int scanWriteTextToLog(int hScanner, const char* text);
QLN_LOWLEVEL_API int scanWriteTextToSWScannerLog(int hScanner, const char* text);
/* A record with the client's well-formed XML fragment in the accounting log.
   0; -100 not well-formed XML; 8 the record could not be added. */
QLN_LOWLEVEL_API int logApplicationAccountInfo(const char* name, const char* xml);
/* The client's XML fragment (at most 1023 characters) for the next scan record
   of the API handle. 0; -100 not well-formed XML; -153 no accounting record
   for the handle (a local scanner number, or none registered). */
QLN_LOWLEVEL_API int scanApplicationAccountInfo(int hScanner, const char* xml);
/* The two bytes exchanged. */
QLN_LOWLEVEL_API unsigned short SwapBytes16(unsigned short value);
/* The four bytes at buffer + offset as a big-endian unsigned value. */
QLN_LOWLEVEL_API unsigned int ReadBigEndianUInt32(const unsigned char* buffer, int offset);
QLN_LOWLEVEL_API int scanReadBuffer(int hScanner, void* buffer, int mode, int bufferId, int offset, int length);
QLN_LOWLEVEL_API int scanReadBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length,
                                     int cycleInst);
QLN_LOWLEVEL_API int scanWriteBuffer(int hScanner, void* buffer, int mode, int bufferId, int offset, int length);
QLN_LOWLEVEL_API int scanWriteBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length,
                                      int cycleInst);
/* The measured interface speed, or -1. */
QLN_LOWLEVEL_API int scanSpeedTest(int hScanner);
QLN_LOWLEVEL_API int scanUseLargeBuffers(int hScanner);
QLN_LOWLEVEL_API int scanUseSafeUSBTransfer(int hScanner, int flag);
QLN_LOWLEVEL_API int scanGetScsiInfo(int hScanner, int* info1, int* info2);
/* The scanner's last sense code (ASC * 256 + ASCQ); -100, -115. */
QLN_LOWLEVEL_API int scanGetLastAsc(int hScanner);
/* 1 USB, 2 SCSI, 3 IEEE 1394, 4 network, 5 USB service; 0 when unknown. */
QLN_LOWLEVEL_API unsigned int scanGetHardwareType(int hScanner);
/* 2 at the end or beginning of the medium (sense 0x3B09/0x3B0A), else 1; -115. */
QLN_LOWLEVEL_API int scanGetError(unsigned short* sense);
/* type 0: line holds length + 1 bytes. */
QLN_LOWLEVEL_API int scanGetLineLength(const unsigned char* line, int length, int* value, int type);
QLN_LOWLEVEL_API bool scanIsCalibrated(int hScanner, int index);
QLN_LOWLEVEL_API int scanTestDump(int hScanner);
QLN_LOWLEVEL_API int scanGetScsiParameters(void);
QLN_LOWLEVEL_API int scanSetScsiParameters(void);
/* ---- end of the command entries ---- */

/* ---- window, scan, send and read entries (lowlevel/api/src/scan_exports.cpp) ---- */
/* A scan: scanSetWindow (reserves the unit for this process), scanScan with
 * the window list (one byte, 0 for the first window), scanRead of data type 0
 * qualifier 0 until it returns QLN_SCAN_CHECK_CONDITION with the sense code
 * 0x3B09 (end of medium), or a stop: scanSend of data type 0x80 qualifier 1
 * without data (gives the automatic reservation back).
 * Window: SET WINDOW parameter list, an 8-byte header (bytes 6-7 the
 * descriptor length, big-endian), then the window descriptor: x and y
 * resolution at bytes 10 and 12 (16 bits), x and y offset at 14 and 18, width
 * and length at 22 and 26 (32 bits, 1/1200 inch), image composition at 33
 * (2 grey, 5 colour), bits per pixel at 34 (8/16 grey, 24/48 colour); all
 * big-endian. Image data: colour R, G, B; 16-bit samples little-endian.
 * Data types and qualifiers use their low 8 and 16 bits. A null buffer with
 * a length above 0, or a negative length, gives QLN_SCAN_PARAMETER_ERROR. */
QLN_LOWLEVEL_API int scanSetWindow(int hScanner, void* window, int length);
QLN_LOWLEVEL_API int scanScan(int hScanner, void* windowList, int length);
/* scanSend is scanSend2 with cycleInst 0. Data type 0x85 qualifier 7 or 8
 * sends this machine's reservation key (6 bytes) whatever the buffer holds. */
QLN_LOWLEVEL_API int scanSend(int hScanner, void* buffer, int length, int dataType, int qualifier);
QLN_LOWLEVEL_API int scanSend2(int hScanner, void* buffer, int length, int dataType, int qualifier, int cycleInst);
/* *received: the bytes written into the buffer. */
QLN_LOWLEVEL_API int scanRead(int hScanner, void* buffer, int length, int dataType, int qualifier, int* received);
QLN_LOWLEVEL_API int scanReadImageData(int hScanner, void* buffer, int length, int dataType, int qualifier,
                                       int* received);
/* Scanners without a software pipeline: 0, nothing read, counts untouched. */
QLN_LOWLEVEL_API int scanReadImageAndMetaData(int hScanner, int cycleNr, void* image, int imageLength,
                                              int* imageReceived, void* metadata, int metadataLength,
                                              int* metadataReceived);
/* ---- end of the window, scan, send and read entries ---- */

/* ---- second pipelines on a scanner and scanners without hardware ---- */
/* A second (mode 0: memory mode 1) or third (mode 1: memory mode 2) pipeline
   on an open pipeline scanner; *duplicate gets the handle + 32 or + 64. */
QLN_LOWLEVEL_API int OpenDuplicateScanner(int hScanner, int* duplicate, int mode);
QLN_LOWLEVEL_API int CloseDuplicateScanner(int duplicate);
QLN_LOWLEVEL_API int simulateOpenLib(void);
QLN_LOWLEVEL_API int simulateOpenLib2(const char* callerText);
QLN_LOWLEVEL_API int simulateCloseLib(void);
/* A simulated scanner of a type; *hScanner gets its handle (-1 when none). */
QLN_LOWLEVEL_API int simulateOpenScanner(int* hScanner, int family);
QLN_LOWLEVEL_API int simulateCloseScanner(int hScanner);
QLN_LOWLEVEL_API int simulateOpenDuplicateScanner(int hScanner, int* duplicate, int mode);
QLN_LOWLEVEL_API int simulateCloseDuplicateScanner(int duplicate);

/* ---- raw scan files and scan modes of pipeline scanners ----
 * A raw scan file: marker 0, header size 88, calibration length C, a reserved
 * word (each a 32-bit little-endian value), the 88-byte scan header, C bytes of
 * calibration, then the raw image data. */
/* getBuffer stores a pointer to a buffer of 104 bytes plus the model's
   calibration size; write gets the block and its length. header: 88 bytes,
   its first value is set to the simulated type of the scanner's model. */
QLN_LOWLEVEL_API int writeRawFileHeader(int hScanner, void* header, void (*getBuffer)(void** buffer),
                                        void (*write)(const void* data, int length));
/* read returns the number of bytes it read. header: 88 bytes out. */
QLN_LOWLEVEL_API int readRawFileHeader(int hScanner, void* header, int (*read)(void* buffer, int length));
/* The next scan's raw data go into the file; scanDone gets the scan's result
   when the recording ends. */
QLN_LOWLEVEL_API int scanToRawFile(int hScanner, void (*scanDone)(int result), const char* path);
QLN_LOWLEVEL_API int scanFromRawFile(int hScanner, const char* path, void* header);
QLN_LOWLEVEL_API int scanInitCombined(int hScanner);
/* Raw mode: the library asks for an empty buffer, hands it back filled and
   reports the end (lines, result, lines not negative). */
QLN_LOWLEVEL_API int scanInitRaw(int hScanner, void (*getEmptyBuffer)(void** buffer, int* size),
                                 void (*bufferFilled)(void* buffer, int filled),
                                 void (*scanEnded)(int lines, int result, int linesNotNegative));
/* Convert mode: the library asks for a buffer of recorded raw data, copies it
   into the pipeline and releases it. */
QLN_LOWLEVEL_API int scanInitConvert(int hScanner, void (*getFilledBuffer)(void** buffer, int* used),
                                     void (*releaseBuffer)(void* buffer),
                                     void (*scanEnded)(int lines, int result, int linesNotNegative));

#ifdef __cplusplus
}
#endif

#endif /* QLNLOWLEVEL_H */
