// The scanner's three 3x3 colour matrices (18 bytes each: nine signed 16-bit
// big-endian coefficients with 8 fraction bits, limited to -512...511) in one
// 54-byte block; buffer id 7 is written and read per matrix, buffer id 4 read.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

enum ColorMatrixType : int {
    ColorMatrixNTSC = 0,
    ColorMatrixSRGB = 1,
    ColorMatrixThird = 2,
};

class CALPORT_API CColorMatrix {
public:
    static constexpr int kMatrixBytes = 18;
    static constexpr int kBlockBytes = 54;

    explicit CColorMatrix(CScannerInterface& scanner) : m_scanner(scanner) {}
    ~CColorMatrix() = default;

    int Get(ColorMatrixType type, uint8_t (&data)[18], bool fromBuffer4);
    int Get(ColorMatrixType type, int16_t (&values)[9], bool fromBuffer4);
    int Get(ColorMatrixType type, double (&values)[9], bool fromBuffer4);
    int GetAll(uint8_t (&data)[54]);
    int Set(ColorMatrixType type, const uint8_t (&data)[18]);
    int Set(ColorMatrixType type, const int16_t (&values)[9]);
    // Finite coefficients are held at -2.0 .. 1.99609375; one that is no
    // finite number is refused (kCalportParameterError), nothing written.
    int Set(ColorMatrixType type, const double (&values)[9]);
    int SetAll(const uint8_t (&data)[54]);
    int SetUnity(ColorMatrixType type);
    int SetUnityAll();
    int LoadUnityAll(uint8_t (&data)[54]);
    int Remember(ColorMatrixType type);
    int Restore(ColorMatrixType type);
    int RestoreToFlash();

    // "NTSC", "sRGB" or "Unknown(<n>)".
    static std::string TypeName(ColorMatrixType type);
    // Every byte as a tab and "0x" with upper-case hex digits.
    static std::string DataText(const uint8_t* data, int length);

private:
    // Matrices of the three types; another type is refused.
    static bool ValidType(ColorMatrixType type) { return type >= 0 && type < 3; }

    CScannerInterface& m_scanner;
    uint8_t m_remembered[3][18] = {};
    bool m_isRemembered[3] = {};
};
