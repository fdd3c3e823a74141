// Value classes of the calibration tasks: the analogue gain and offset of every
// camera, and a gamma curve with its 8-bit and brightness/contrast forms.
#pragma once
#include <cstdint>
#include <vector>

#include "calport/CalportExport.h"

class CALPORT_API CGainOffset {
public:
    // 32 values per camera: groups of eight for red, green, blue and mono;
    // within a group 0 odd gain, 1 odd offset, 4 even gain, 5 even offset.
    struct CameraData {
        int16_t values[32] = {};
    };

    explicit CGainOffset(int count);
    CGainOffset(const CGainOffset&) = default;
    CGainOffset& operator=(const CGainOffset&) = default;
    ~CGainOffset() = default;

    int Count() const { return static_cast<int>(m_cameras.size()); }
    CameraData* Data() { return m_cameras.data(); }
    const CameraData* Data() const { return m_cameras.data(); }

    // Gains and offsets of every camera from the other object's same camera.
    void Copy(const CGainOffset* other);
    // A negative value leaves its channels as they are.
    void Set_Gain(int16_t gain, int16_t monoGain);
    void Set_Offset(int16_t offset, int16_t monoOffset);
    void LogValues(bool summary) const;

private:
    void SetPair(int first, int16_t colour, int16_t mono);
    std::vector<CameraData> m_cameras;
};

class CALPORT_API CGammaCurve {
public:
    explicit CGammaCurve(int count);
    ~CGammaCurve() = default;

    // Stores gamma limited to 0.1-9.0 and makes the table (linear for 1.0).
    // False when a curve other than the linear one cannot be made: a table
    // of fewer than two entries has no curve (it is left linear).
    bool SetGamma(double gamma);
    double GetGamma() const { return m_gamma; }
    int Count() const { return static_cast<int>(m_table.size()); }
    double* Data() { return m_table.data(); }
    const double* Data() const { return m_table.data(); }

    // Every entry rounded to one byte; `out` holds at least Count() bytes.
    void GetGammaCurve(uint8_t* out) const;
    void GetBCCurve(uint8_t* out, int brightness, int contrast) const;

private:
    bool CalculateGammaCurve();
    void MakeLinear();

    double m_gamma = 1.0;
    std::vector<double> m_table;
};
