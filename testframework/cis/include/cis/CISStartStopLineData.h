// The lines of one short calibration scan of a CIS scanner (one resolution,
// one colour pass), summed per pixel and analysed once the target number of
// lines has arrived: where each camera's light area starts and stops, where
// its white, black and second white patches lie and how bright they are, and
// which of its twelve sub-CIS sensors are dead.
//
// Positions are pixel indices in the scanned line (camera A's first pixel is
// 0); a camera's range comes from the picture's camera layout. Channels are
// 0 red, 1 green, 2 blue, 3 gray. Positions not found keep -1; a patch a pass
// does not measure is marked kNoPatch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CScanner;
class CPicture;

// Status of a line data object.
enum : int32_t {
    CIS_SS_OK = 0,
    CIS_SS_ERROR_NOT_ENOUGH_LIGHT_PIXELS = 1,
    CIS_SS_ERROR_DEAD_SUB_CIS = 2,
    CIS_SS_ERROR_START_STOP_VALUE_ERROR = 3,
};

// What the analyses ask the scanner. The default answers come from a
// CScanner; tests and the fuzz target hand in their own.
class CISStartStopScannerFacts {
public:
    virtual ~CISStartStopScannerFacts() = default;
    virtual bool HasBlackPatch() = 0;
    virtual bool UseStaticStartStop() = 0;
    virtual bool HasSecondWhitePatch() = 0;
    // Overlap of neighbouring cameras in pixels; -1 when the read fails.
    virtual int ReadCameraOverlap() = 0;
    virtual bool IsLastCamera(int camera) = 0;
    virtual int GetCameraCount() = 0;
    // Scanner width in 1/1200 inch.
    virtual int GetScannerWidth1200() = 0;
    // The camera's patch areas, relative to the camera; false when refused.
    virtual bool GetPatchArea(int camera, int& whiteStart, int& whiteEnd, int& blackStart, int& blackEnd,
                              int& white2Start, int& white2End) = 0;
    // Static start and stop of the camera, relative to the camera.
    virtual int GetCameraStartPixel(int camera) = 0;
    virtual int GetCameraStopPixel(int camera) = 0;
    // Start and stop of `count` cameras (relative); false when refused.
    virtual bool ReadCameraPixelRanges(int* starts, int* ends, int count) = 0;
    // Patch areas of `count` cameras (relative); false when refused.
    virtual bool ReadPatchAreas(int* whiteStart, int* whiteEnd, int* blackStart, int* blackEnd, int* white2Start,
                                int* white2End, int count) = 0;
};

// The facts of a CScanner.
class CISStartStopScannerFactsOf : public CISStartStopScannerFacts {
public:
    explicit CISStartStopScannerFactsOf(CScanner& scanner) : m_scanner(scanner) {}
    bool HasBlackPatch() override;
    bool UseStaticStartStop() override;
    bool HasSecondWhitePatch() override;
    int ReadCameraOverlap() override;
    bool IsLastCamera(int camera) override;
    int GetCameraCount() override;
    int GetScannerWidth1200() override;
    bool GetPatchArea(int camera, int& whiteStart, int& whiteEnd, int& blackStart, int& blackEnd, int& white2Start,
                      int& white2End) override;
    int GetCameraStartPixel(int camera) override;
    int GetCameraStopPixel(int camera) override;
    bool ReadCameraPixelRanges(int* starts, int* ends, int count) override;
    bool ReadPatchAreas(int* whiteStart, int* whiteEnd, int* blackStart, int* blackEnd, int* white2Start,
                        int* white2End, int count) override;

private:
    CScanner& m_scanner;
};

class CCISStartStopLineData {
public:
    static constexpr int kCameras = 8;
    static constexpr int kChannels = 4;
    static constexpr int kSubCis = 12;
    static constexpr int32_t kNoPatch = 0xFFFF;
    static constexpr int32_t kSaturatedCountLimit = 2147483647;

    CCISStartStopLineData();
    ~CCISStartStopLineData();
    CCISStartStopLineData(const CCISStartStopLineData&) = delete;
    CCISStartStopLineData& operator=(const CCISStartStopLineData&) = delete;

    void Reset();
    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    CScanner* GetScanner() const { return m_pScanner; }
    // Answers in place of the scanner's (not owned); null: the scanner's.
    void SetScannerFacts(CISStartStopScannerFacts* facts) { m_pFacts = facts; }
    void SetCameraCount(int count) { m_iCameraCount = count; }
    void SetResolution(int dpi) { m_iResolution = dpi; }
    void SetTargetLines(int lines) { m_iTargetLines = lines; }
    void SetScanWidth(double inches) { m_dScanWidth = inches; }
    void SetPicture(CPicture* picture) { m_pPicture = picture; }
    void SetDarkPass(bool dark) { m_bDarkPass = dark; }
    void SetGray(bool gray) { m_bGray = gray ? 1 : 0; }
    bool IsGray() const { return m_bGray != 0; }
    bool IsDarkPass() const { return m_bDarkPass; }
    bool IsInitialised() const;

    void Allocate();
    // The first line fixes the width; a length of 0 or below adds nothing.
    void AddLine(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* gray, int length);
    bool IsComplete() const { return m_bComplete; }
    void GetWidth(int& width) const { width = m_iWidth; }
    int GetWidth() const { return m_iWidth; }
    int GetLineCount() const { return m_iLineCount; }
    int GetStatus() const { return m_iStatus; }
    bool HasDeadSubCis() const { return m_bDeadSubCisFound; }
    bool IsSubCisDead(int camera, int subCis) const;
    void GetAverageLines(uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* gray, int length) const;

    int GetStart(int camera) const { return Get(m_Start, camera); }
    int GetEnd(int camera) const { return Get(m_End, camera); }
    int GetWhitePatchStart(int camera) const { return Get(m_WhiteStart, camera); }
    int GetWhitePatchEnd(int camera) const { return Get(m_WhiteEnd, camera); }
    int GetBlackPatchStart(int camera) const { return Get(m_BlackStart, camera); }
    int GetBlackPatchEnd(int camera) const { return Get(m_BlackEnd, camera); }
    int GetWhitePatch2Start(int camera) const { return Get(m_White2Start, camera); }
    int GetWhitePatch2End(int camera) const { return Get(m_White2End, camera); }
    int GetCameraFirst(int camera) const { return Get(m_CameraFirst, camera); }
    int GetCameraEnd(int camera) const { return Get(m_CameraEnd, camera); }
    int GetLightAverage(int camera) const { return Get(m_LightAverage, camera); }
    int GetLightStart(int camera) const { return Get(m_LightStart, camera); }
    int GetLightEnd(int camera) const { return Get(m_LightEnd, camera); }
    int GetBlackEdge(int camera) const { return Get(m_BlackEdge, camera); }
    int GetWhiteEdge(int camera) const { return Get(m_WhiteEdge, camera); }

    double GetWhitePatchValue(int channel, int camera) const { return Get(m_White, channel, camera); }
    double GetBlackPatchValue(int channel, int camera) const { return Get(m_Black, channel, camera); }
    double GetWhitePatch2Value(int channel, int camera) const { return Get(m_White2, channel, camera); }
    void SetWhitePatchValue(int channel, int camera, double value) { Set(m_White, channel, camera, value); }
    void SetBlackPatchValue(int channel, int camera, double value) { Set(m_Black, channel, camera, value); }
    void SetWhitePatch2Value(int channel, int camera, double value) { Set(m_White2, channel, camera, value); }
    double CalcWhitePatchValue(int channel, int camera);
    double CalcBlackPatchValue(int channel, int camera);
    double CalcWhitePatch2Value(int channel, int camera);

    // The smoothed profile of a channel (empty before the first line).
    const std::vector<int32_t>& Smoothed(int channel) const { return m_Smoothed[channel & 3]; }

    void Analyse();
    void CheckStartStopValues();
    // The moving average of the per-pixel means (first step of every
    // analysis): 11 pixels, the last ten pixels of the line stay 0.
    void Smooth();

    int32_t GetBlackSaturatedPixelCount() const { return m_BlackSaturatedPixelCount; }
    int32_t GetWhiteSaturatedPixelCount() const { return m_WhiteSaturatedPixelCount; }
    // Counts carried over from an earlier part of the same scan.
    void SetSaturatedPixelCounts(int32_t black, int32_t white) {
        m_BlackSaturatedPixelCount = black;
        m_WhiteSaturatedPixelCount = white;
    }

private:
    static int Get(const int32_t (&values)[kCameras], int camera);
    static double Get(const double (&values)[kChannels][kCameras], int channel, int camera);
    static void Set(double (&values)[kChannels][kCameras], int channel, int camera, double value);
    double CalcPatchValue(double (&values)[kChannels][kCameras], const int32_t (&starts)[kCameras],
                          const int32_t (&ends)[kCameras], int channel, int camera);
    CISStartStopScannerFacts* Facts();
    // The channels the lines carry.
    int FirstChannel() const { return m_bGray ? 3 : 0; }
    int LastChannel() const { return m_bGray ? 3 : 2; }
    int Mean(const std::vector<int32_t>& profile, int from, int to) const;
    // The camera's range from the picture, limited to the line; false when
    // it holds no pixel of the line.
    bool CameraRange(int camera, int& first, int& end) const;
    // Marks dead sub-CIS over [from, to); true when one was found.
    bool CheckSubCis(int camera, const std::vector<int32_t>& profile, int from, int to);
    void AnalyseEdges();
    void AnalyseWithoutBlackPatch();
    void AnalyseStaticStartStop();
    void LogCameraRange(int camera) const;
    // Cameras the analyses visit: the camera count, at most eight.
    int CameraLoopCount() const;

    CScanner* m_pScanner = nullptr;
    int32_t m_iStatus = CIS_SS_OK;
    CPicture* m_pPicture = nullptr;
    int32_t m_CameraFirst[kCameras] = {};
    int32_t m_CameraEnd[kCameras] = {};
    int32_t m_LightAverage[kCameras];
    int32_t m_LightStart[kCameras];
    int32_t m_LightEnd[kCameras];
    int32_t m_BlackEdge[kCameras];
    int32_t m_WhiteEdge[kCameras];
    bool m_bDarkPass = false;
    int32_t m_Start[kCameras];
    int32_t m_End[kCameras];
    int32_t m_WhiteStart[kCameras];
    int32_t m_WhiteEnd[kCameras];
    int32_t m_BlackStart[kCameras];
    int32_t m_BlackEnd[kCameras];
    int32_t m_White2Start[kCameras];
    int32_t m_White2End[kCameras];
    double m_White[kChannels][kCameras] = {};
    double m_Black[kChannels][kCameras] = {};
    double m_White2[kChannels][kCameras] = {};
    int32_t m_bGray = 0;
    int32_t m_iPatchWidth = 40;
    int32_t m_iHalfWindow = 5;
    bool m_bDeadSubCisFound = false;
    bool m_DeadSubCis[kCameras][kSubCis] = {};
    std::vector<int32_t> m_Sum[kChannels];
    std::vector<int32_t> m_Smoothed[kChannels];
    int32_t m_iLineCount = -1;
    int32_t m_BlackSaturatedPixelCount = 0;
    int32_t m_WhiteSaturatedPixelCount = 0;
    int32_t m_iCameraCount = -1;
    int32_t m_iWidth = -1;
    int32_t m_iResolution = -1;
    int32_t m_iTargetLines = 100;
    double m_dScanWidth = -1.0;
    bool m_bComplete = false;

    CISStartStopScannerFacts* m_pFacts = nullptr;
    std::unique_ptr<CISStartStopScannerFacts> m_pOwnFacts;
};
