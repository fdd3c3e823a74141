// Diagnostic captures: one raw line of a camera (a light profile, a focus
// line or an adjustment line) recorded by the scanner's firmware and read
// back, and the ".con" data files such captures and other raw byte blocks
// are saved in. The object holds the bytes of one capture and, after a data
// file was loaded, its header text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CScanner;

class DiagCapture {
public:
    // The capture buffer's size; a capture never reads more.
    static constexpr int kCaptureBytes = 65532;
    static constexpr int kAllCameras = 255;
    enum Kind { kLightProfile = 0, kLightProfileLine = 1, kFocusLine = 2, kAdjustLine = 3 };

    // The scanner the captures come from (not owned; may be null).
    explicit DiagCapture(CScanner* scanner = nullptr) : m_Scanner(scanner) { DiagCapture_Clear(); }
    ~DiagCapture() { DiagCapture_Free(); }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    void DiagCapture_Clear();
    void DiagCapture_Free();

    // Camera 0-3 (A-D) or 255 for all, colour 0 red, 1 green, 2 blue. The
    // buffer (kCaptureBytes, the caller's) holds what arrived. False without
    // memory or scanner, or when the scanner refuses the capture; lamp
    // levels set for a corrected capture are put back on every way out.
    bool DiagCapture_Capture(int camera, bool corrected, int colour, std::unique_ptr<uint8_t[]>& buffer,
                             int& received, int kind);

    // "FOCUS_COR_G_B.CON" and the like; name must hold 32 characters. Returns 0.
    static int DiagCapture_MakeFileName(char* name, int kind, bool corrected, int colour, int camera);

    // Writes the header and the data; 1 when written, 0 when the file cannot
    // be made (an existing file is then left as it was).
    int DiagCapture_SaveConFile(const uint8_t* data, int dataLength, const std::string& path, CScanner* scanner,
                                bool writeId, const char* idText, int colour, int cameraUsed, bool corrected,
                                bool colorScanner, int cameraCount, int scannerWidth, int generation,
                                const char* text1, const char* text2, bool signed32Profile);

    // Takes header and data of a data file. A missing file is true with the
    // object unchanged; a bad header is false. A Width of 0 keeps the data.
    bool DiagCapture_LoadConFile(const std::string& path);
    // The data part into the caller's buffer of bufferSize bytes: false when
    // the file is missing, has no data part or the data do not fit.
    bool DiagCapture_ReadConData(uint8_t* buffer, int bufferSize, const std::string& path);
    // The data part in a new buffer; length is the data part's size (0 or
    // less, with false, when there is none).
    bool DiagCapture_ReadConDataAlloc(std::unique_ptr<uint8_t[]>& buffer, int& length, const std::string& path);

    // First and last usable pixel of up to four consecutive segments of an
    // 8-bit profile of profileLength bytes: limits[2i] and limits[2i + 1]
    // for segment i; limits not found keep the caller's values. Never reads
    // beyond the profile. Returns true.
    static bool DiagCapture_FindSegmentLimits(const uint8_t* profile, int profileLength, int length0, int length1,
                                              int length2, int length3, int segmentCount, int limits[8],
                                              int searchWindow);

    const uint8_t* Data() const { return m_Data.get(); }
    int DataLength() const { return m_DataLength; }
    const char* HeaderText() const { return m_HeaderText.get(); }
    CScanner* Scanner() const { return m_Scanner; }
    void SetScanner(CScanner* scanner) { m_Scanner = scanner; }

private:
    std::unique_ptr<uint8_t[]> m_Data;
    int32_t m_DataLength = 0;
    std::unique_ptr<char[]> m_HeaderText;
    CScanner* m_Scanner = nullptr;
};
