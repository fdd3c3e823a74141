// The C entries of the USB spectrometer's driver library (libswdll.so), by
// the vendor's names. The program passes and relies on:
//   SWDinit()                 called once right after binding
//   SWDrate(500)              the integration value
//   SWDupdate(1, 1, 0)
//   SWDxtrate(2)
//   SWDdevcnt()               number of connected spectrometers
//   SWDeeRead(1, addr, text)  addr 128, 160, 192 or 224, a 32-byte text
//                             buffer; not 0: the buffer holds the text
//                             stored there (not necessarily terminated)
//   SWDscanLV(1, values)      2048 floats; 0: a complete spectrum, any
//                             other value: not ready yet
//   SWDscan(1, values)        bound and required, never called
//   SWDclose()
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*SwdInitFn)(void);
typedef int (*SwdRateFn)(int integration);
typedef int (*SwdScanFn)(int device, float* values);
typedef int (*SwdScanLVFn)(int device, float* values);
typedef int (*SwdCloseFn)(void);
typedef int (*SwdUpdateFn)(int device, int average, int smoothing);
typedef int (*SwdXtrateFn)(int rate);
typedef int (*SwdDevcntFn)(void);
typedef int (*SwdEeReadFn)(int device, int address, char* text);

#ifdef __cplusplus
}
#endif

// Size of the text buffer SWDeeRead fills.
#define SWD_EE_TEXT_BYTES 32
// Pixels of one spectrum.
#define SWD_PIXELS 2048
