// The scan-width (SWU) record of the oscilloscope dialogs: on the newest line
// of the continuous scan, where each camera's white area begins and ends,
// where the K-plates lie beside it, the SWU values (the distances between
// the bright range of the line and the K-plates, in units of 0.7 mm), and
// from repeated samples the K-plate difference, the corrected K-plate
// position, the SWU deviation, centring and centre offset. One record per
// dialog; no window.
#pragma once
#include <cstdint>
#include <memory>

class CContScan;

namespace qln::optotune {

// A ring of N values and the next index. Its first value fills the whole
// ring; later values replace the oldest. Without a ring (before Init) values
// are ignored.
class CRingAverage {
public:
    CRingAverage() = default;
    CRingAverage(const CRingAverage&) = delete;
    CRingAverage& operator=(const CRingAverage&) = delete;

    // A fresh, empty ring of `window` values (none for 0 or less).
    void Init(int window);
    void Free();
    void Add(double value);
    // Sum of the ring / N; 0 while empty or without a ring.
    double GetMean() const;
    int Window() const { return m_iWindow; }
    bool IsEmpty() const { return m_iNext < 0; }

private:
    int m_iWindow = 0;
    int m_iNext = -1;  // -1: no value yet
    std::unique_ptr<double[]> m_pValues;
};

class CSWUMeasurement {
public:
    static constexpr int kCameras = 8;
    // Cameras with a range of their own.
    static constexpr int kMeasuredCameras = 4;
    static constexpr int kWindow = 10;
    static constexpr int kTarget = 50;
    static constexpr double kUnset = -1000.0;
    static constexpr double kSwuUnset = -1001.0;
    static constexpr double kNominalSwuSum = 6.0;

    struct Camera {
        int32_t m_iFirst = -1;  // range of the camera
        int32_t m_iLast = -1;
        int32_t m_iWhiteThreshold = -1;
        int32_t m_iLeftWhiteEdge = -1;
        int32_t m_iRightWhiteEdge = -1;
        int32_t m_iFirstBright = -1;
        int32_t m_iLastBright = -1;
        double m_dWhiteWidth = -1.0;  // mm
        double m_dLeftKPlate = -1.0;  // columns, sub-pixel
        double m_dRightKPlate = -1.0;
        double m_dLeftSwu = kSwuUnset;  // 0.7 mm units
        double m_dRightSwu = kSwuUnset;
        double m_dScale = -1.0;
        double m_dLeftKPlateEdge = -1.0;  // of the edge measurement
        double m_dRightKPlateEdge = -1.0;
    };

    CSWUMeasurement() = default;
    CSWUMeasurement(const CSWUMeasurement&) = delete;
    CSWUMeasurement& operator=(const CSWUMeasurement&) = delete;

    // Rings of 10, counters 0 with targets 50, deviation result, centre
    // offset and pixels per 0.7 mm -1000.0, reference column -1.
    void Reset();
    // One SWU measurement of the scan's colour line (cameras 0 to 3);
    // true when a camera was measured.
    bool MeasureSwu();
    // One K-plate edge measurement (cameras 0 to 3); true when an edge of a
    // camera was found.
    bool MeasureKPlateEdges();

    // Accumulation; camera A's values are those of the first entry.
    void AddSwuSample();
    void AddKPlate1Sample();
    void AddKPlate1Sample(int a, int b);
    void AddKPlate2Sample();
    void AddKPlate2Sample(int a, int b);
    void AddLiveSample(int a, int b);
    void LiveStep();

    // Results; each leaves its value unchanged (and answers false) while a
    // divisor is 0 or unset.
    bool ComputeKPlateDifference();
    bool ComputeCorrectedPosition();
    bool ComputeDeviationResult();
    bool ComputeCentreOffset();
    // (mean left SWU - mean right SWU) / 2.
    double GetCentre() const;
    // SWU target - (mean left SWU + mean right SWU).
    double GetDeviation() const;

    // The pixels per 0.7 mm, computed from the scan's resolution on first
    // use; 0 or below while it cannot be.
    double PixelsPer07mm();

    // Members in the order of the record.
    bool m_bValid = false;
    CContScan* m_pContScan = nullptr;
    Camera m_Camera[kCameras];
    double m_dSwuDeviationResult = kUnset;
    double m_dCentreOffset = kUnset;
    int32_t m_iReferenceColumn = -1;
    double m_dPixelsPer07mm = kUnset;
    int32_t m_iSwuSamples = 0;
    int32_t m_iSwuTarget = kTarget;
    int32_t m_iKPlate1Samples = 0;
    int32_t m_iKPlate1Target = kTarget;
    int32_t m_iKPlate2Samples = 0;
    int32_t m_iKPlate2Target = kTarget;
    int32_t m_iLiveSamples = 0;
    CRingAverage m_raSwuSum;
    CRingAverage m_raKPlate1Width;
    CRingAverage m_raKPlate2Width;
    CRingAverage m_raLeftSwu;
    CRingAverage m_raRightSwu;
    CRingAverage m_raKPlate1Left;
    CRingAverage m_raKPlate1Right;
    CRingAverage m_raKPlate2Left;
    CRingAverage m_raKPlate2Right;
    CRingAverage m_raLiveLeft;
    CRingAverage m_raLiveRight;
    CRingAverage m_raLiveWidth;
    double m_dNominalSwuSum = kNominalSwuSum;
    double m_dSwuTarget = kNominalSwuSum;
    double m_dKPlateCorrectedPosition = kUnset;
    int32_t m_iKPlateKind = 1;
    // The SWU assistance step of the dialog that drives the record.
    int32_t m_iSwuStep = 0;

private:
    // The line the measurements read: the scan's chosen colour, green when
    // that colour has no buffer of its own.
    const uint8_t* ColourLine(int& length) const;
    bool CameraRange(int camera, int length, int& first, int& last) const;
};

}  // namespace qln::optotune
