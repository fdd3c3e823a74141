// The gray values on both sides of every stitch area, per scan mode in use
// and gray patch, kept for the gray matching task and written with their
// comparison against a limit per gray patch. The task's values object of the
// same role (SetGray, SetRgb, GetEndValue, GetAreaValue) is this class.
#pragma once
#include <string>
#include <vector>

class CIni;

class CGrayMatchStatistics {
public:
    // Per camera: red, green, blue, gray at its start side, then the same at
    // its end side.
    static constexpr int kValuesPerCamera = 8;

    // Copies the use modes and builds every value at -1.0.
    void Init(const std::vector<int>& useModes, int grayCount, int cameraCount, bool maxDeltaInsteadOfEuclidian,
              bool includeGray);
    // Stitch area k lies between cameras k and k + 1: its left side is camera
    // k's end side, its right side camera k + 1's start side.
    void SetStitchRGB(int mode, int gray, int area, bool left, double red, double green, double blue);
    void SetStitchGray(int mode, int gray, int area, bool left, double value);
    // Colour 0-3 (red, green, blue, gray); 0.0 for another colour number.
    double GetStitchValue(int mode, int gray, int area, bool left, int colour) const;
    double GetCameraValue(int mode, int gray, int camera, bool start, int colour) const;
    // The use modes, the counts and one comparison line per use mode, gray
    // patch, stitch area and colour into the section.
    void WriteResults(CIni& ini, const std::string& section) const;

    std::vector<double> m_vLimits;
    std::vector<std::vector<std::vector<std::vector<double>>>> m_vValues;
    std::vector<int> m_vUseModes;
    int m_iGrayCount = 0;
    int m_iCameraCount = 0;
    bool m_bMaxDeltaInsteadOfEuclidian = false;
    bool m_bIncludeGray = true;

private:
    double& Slot(int mode, int gray, int area, bool left, int colour);
};

// key + "Count" = the number of values, then key + i = value i; false at the
// first write that fails.
bool WriteIntVector(CIni& ini, const std::string& section, const std::string& key, const std::vector<int>& values);
