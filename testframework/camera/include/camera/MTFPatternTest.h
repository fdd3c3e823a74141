// CMTFPatternTest: the modulation of every camera and colour on one line of
// a line pattern, in percent of the contrast between the white and the black
// level, with the channel difference, the per-camera judgement and the pass
// band.
//
// The input lines and the picture are the caller's; each line holds the
// picture's width in pixels. The record's own lines have the width they were
// made for: a picture of another width makes them again (and searches the
// camera ranges again unless the caller keeps them). Ranges are clamped to
// the line, so nothing outside a line is read or written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "camera/LineKernels.h"

class CPicture;

class CMTFPatternTest {
public:
    static constexpr int kCameras = 8;
    // Maxima and minima that make one measurement, and the one that counts.
    static constexpr int kExtremes = 30;
    static constexpr int kLevelIndex = 15;
    static constexpr int kRangeMargin = 10;

    CMTFPatternTest();
    ~CMTFPatternTest();
    CMTFPatternTest(const CMTFPatternTest&) = delete;
    CMTFPatternTest& operator=(const CMTFPatternTest&) = delete;

    // The whole measurement of the current line; always true.
    bool Run();
    // 0 red, 1 green, 2 blue; false when no camera range can be found or the
    // colour's line is missing.
    bool CalcColourMtf(int colour);
    void EvaluateColours();
    bool JudgeCamera(int camera);
    // One flag per camera; 0 clears the pass band of a camera that passed.
    void ClearFailedCameras(const uint8_t* flags);
    void GetLimits(int& minLimit, int& maxDiffLimit) const;
    void SetLimits(int minLimit, int maxDiffLimit);
    void GetOverallMinMax(int& smallestMin, int& largestDiff) const;
    void AllocateBuffers();
    void FindCameraRanges();
    void ReadPatternFactors(double& red, double& green, double& blue);
    // Clamps the three values (in the caller's variables too), keeps them and
    // writes them to the legacy ini; false when a write failed.
    bool WritePatternFactors(double& red, double& green, double& blue);
    void AccumulateMtf();
    void EvaluateAveraged();

    // Fields in the order of the record.
    std::string m_strMessage;
    const uint8_t* m_pRedLine = nullptr;
    const uint8_t* m_pGreenLine = nullptr;
    const uint8_t* m_pBlueLine = nullptr;
    int32_t m_iCameraCount = 0;
    CPicture* m_pPicture = nullptr;
    double m_dPatternRed = 1.0;
    double m_dPatternGreen = 1.0;
    double m_dPatternBlue = 1.0;
    std::vector<uint8_t> m_MtfRed;
    std::vector<uint8_t> m_MtfGreen;
    std::vector<uint8_t> m_MtfBlue;
    std::vector<uint8_t> m_PeakMarks;
    std::vector<uint8_t> m_ChannelDiff;
    std::vector<uint8_t> m_PassBand;
    std::vector<int32_t> m_SumRed;
    std::vector<int32_t> m_SumGreen;
    std::vector<int32_t> m_SumBlue;
    int32_t m_iSumCount = 0;
    int32_t m_iCameraMin[kCameras] = {256, 256, 256, 256, 256, 256, 256, 256};
    int32_t m_iCameraMaxDiff[kCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iMaxDiffLimit = 10;
    bool m_bKeepCameraRanges = false;
    int32_t m_iRangeStart[kCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iRangeEnd[kCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iWhite = 214;
    int32_t m_iBlack = 25;
    int32_t m_iMinLimit = 35;

private:
    int Width() const { return static_cast<int>(m_MtfRed.size()); }
    int Cameras() const;
    // The camera's pixels [first, end) in the picture, clamped to the lines.
    void CameraPixels(int camera, int& first, int& end) const;
    // Working lists of CalcColourMtf: the pixels marked 1 and 2 with their
    // values, in pixel order.
    camera_internal::ExtremeList m_Maxima;
    camera_internal::ExtremeList m_Minima;
};

// The factor of a key read with "%f" and clamped; a missing key, a text that
// is not a number and an unreadable file give the default text's value (1.0
// when that is no number either). iniPath empty: the legacy ini beside the
// program; else the file at that path. True when the key was found.
bool ReadClampedPatternFactor(const std::string& section, const std::string& key, const std::string& def,
                              double& factor, const std::string& iniPath = {});
// Below 0.1 gives 0.1, above 1.0 (and what is no number) gives 1.0.
double ClampPatternFactor(double factor);
// Writes "%.3f" of the value into the legacy ini beside the program.
bool WriteIniDouble(const std::string& section, const std::string& key, double value);
void SortDescending(int* values, int count);
