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

#ifdef __cplusplus
}
#endif

#endif /* QLNLOWLEVEL_H */
