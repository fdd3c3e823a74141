// CScannerCalibrationData: a snapshot of the calibration a scanner holds, per
// resolution (DPI mode), as the "[LogScannerCalibration]" section of the
// program's log. ReadAllProfilesFromScanner writes such a section from a
// scanner, ReadLogText reads one back into the record, and the store
// operations write one kind of its values into a scanner again, resolution
// by resolution. Short-lived: created, filled, used, released with
// FreeProfiles. One thread at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CScanner;
class CGainOffset;

// One DPI mode. Cameras A-H = index 0-7; colours red, green, blue, gray =
// index 0-3.
struct ScannerCalibrationUseMode {
    static constexpr int kCameras = 8;
    static constexpr int kColours = 4;
    static constexpr int kBuffers = 16;

    ScannerCalibrationUseMode();
    ~ScannerCalibrationUseMode();
    ScannerCalibrationUseMode(const ScannerCalibrationUseMode&) = delete;
    ScannerCalibrationUseMode& operator=(const ScannerCalibrationUseMode&) = delete;
    // Frees the gain/offset record, the lens arrays and the buffers.
    void Free();

    int32_t m_iDpi = -1;
    int32_t m_iStart[kCameras][kColours];
    int32_t m_iStop[kCameras][kColours];
    float m_fWhite[kCameras][kColours] = {};
    float m_fBlack[kCameras][kColours] = {};
    int32_t m_iWhiteStart[kCameras][kColours] = {};
    int32_t m_iWhiteEnd[kCameras][kColours] = {};
    int32_t m_iBlackStart[kCameras][kColours] = {};
    int32_t m_iBlackEnd[kCameras][kColours] = {};
    int32_t m_iWhite2Start[kCameras][kColours] = {};
    int32_t m_iWhite2End[kCameras][kColours] = {};
    // Owned.
    CGainOffset* m_pGainOffset = nullptr;
    // The text gave the gain and offset of at least one camera; without them
    // m_pGainOffset holds only its defaults, which are never stored.
    bool m_bGainOffsetRead = false;
    // Owned; not filled from the log text.
    uint8_t* m_pBuffers[kBuffers] = {};
    int32_t m_iLensCorrMaxDeviations = -1;
    // Owned; 8 x deviations each, camera after camera.
    int32_t* m_pLensCorrStart = nullptr;
    int32_t* m_pLensCorrValue = nullptr;
    int32_t m_iAlignment[kCameras];
    // Entry n: cameras n and n + 1.
    int32_t m_iStitch[kCameras];
    // Per camera pair (A-B first), patch 0-2: R, G, B, M each as the left
    // and the right camera's value.
    float m_fGrayToneMatch[kCameras][3][8];
    float m_fNtsc[3][3];
    float m_fSrgb[3][3];
};

class CScannerCalibrationData {
public:
    // The lens correction counts a text may give.
    static constexpr int kMaxLensDeviations = 1000;
    // More DPI modes than this in a text are not taken.
    static constexpr int kMaxUseModes = 16;
    static constexpr const char* kSection = "LogScannerCalibration";

    CScannerCalibrationData() = default;
    ~CScannerCalibrationData() { FreeProfiles(); }
    CScannerCalibrationData(const CScannerCalibrationData&) = delete;
    CScannerCalibrationData& operator=(const CScannerCalibrationData&) = delete;

    // Destroys every use-mode record and the array; safe on an empty record.
    void FreeProfiles();
    // Writes the section into the log; with a prefix also the profile files.
    void ReadAllProfilesFromScanner(CScanner& scanner, const char* prefix);
    // Fills the record from the first section of the file (null: nothing);
    // missing keys leave their defaults. Call FreeProfiles before reading
    // into the same record again.
    void ReadLogText(const char* path, CScanner& scanner);
    // As ReadLogText, with the patch lines read in their 8-field form when
    // secondWhitePatch is set, else in the 6-field form.
    void ReadLogTextFor(const char* path, bool secondWhitePatch);
    // True when the key is in the file's first section; the value (or
    // "NOT_FOUND") is cut to size - 1 characters.
    static bool GetLogKey(const char* key, char* buffer, int size, const char* path);

    // Stores, mode by mode after selecting the mode's resolution; 0 or a code.
    int StoreGainOffset(CScanner& scanner);
    int StoreStartStop(CScanner& scanner);
    int StorePatches(CScanner& scanner);
    int StoreReferenceProfiles(CScanner& scanner, const char* prefix);
    int StoreAlignment(CScanner& scanner);
    int StoreStitch(CScanner& scanner);
    int StoreColorMatrix(CScanner& scanner);
    int StoreGrayToneMatch(CScanner& scanner);
    // The gray tone match block of a mode for a scanner of `cameras`
    // cameras (48 bytes each); empty for fewer than two cameras.
    static std::vector<uint8_t> GrayToneMatchBlock(const ScannerCalibrationUseMode& mode, int cameras);

    int32_t m_iVersion = -1;
    char m_szScannerName[100] = {};
    int32_t m_iScannerType = -1;
    char m_szDate[50] = {};
    char m_szTime[50] = {};
    int32_t m_iDpi = -1;
    int32_t m_iCameraCount = -1;
    int32_t m_iUseModeCount = -1;
    // Owned; m_iUseModeCount records.
    ScannerCalibrationUseMode* m_pUseModes = nullptr;
    bool m_bLogLensCorrection = true;

private:
    int Modes() const { return m_pUseModes && m_iUseModeCount > 0 ? m_iUseModeCount : 0; }
    int Cameras() const;
};
