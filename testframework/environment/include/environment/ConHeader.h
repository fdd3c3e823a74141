// The text header of the ".con" data files: a section tag line, the
// "DataPointer=" line with the header's length in ten characters, then
// key=value lines; the binary data follow at offset DataPointer. Every writer
// builds its header and every reader parses one through CConHeader.
//
// Lines are ended by LF; readers also stop a value at CR. A key is the first
// occurrence of its text anywhere in the header (also inside a free text line).
// Each line an adder formats and each value a getter copies must fit the
// 1000-character work buffer (with its terminating zero): a longer one is
// refused with a log line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

class CConHeader {
public:
    static constexpr size_t kWorkBufferSize = 1000;
    // Largest DataPointer a reader accepts: headers are a few KiB.
    static constexpr int kMaxDataPointer = 64 * 1024;
    static constexpr std::string_view kPlaceholderLine = "DataPointer=0123456789\n";

    CConHeader() = default;

    // Building.
    void AddLine(std::string_view text);  // the text and "\n"
    void AddText(std::string_view text);  // the text unchanged
    void AddOnOff(bool on);               // "ON" or "OFF", no line end
    void SetText(std::string_view text);
    // The text and "\n"; without a text, the first 99 bytes of the program's
    // revision file (the program's path with ".txt" appended) and "\n", or
    // nothing when there is none.
    void AddRevisionText(const char* text);
    // Writes the header's length over the ten characters after the first "=";
    // false (header unchanged) when there is no "=" with ten characters after it.
    bool SetDataPointer();
    void AddDataPointerLine();

    void AddLightProfileSection();
    void AddG3LightProfileSection();
    void AddOscilloscopeSection();
    void AddLiveOscilloscopeSection();
    void AddMtfSection();
    void AddNoiseTestSection();
    void AddStitchTestSection();
    void AddRawtapSection(int dataPointer);
    void SetRawtapSection(int dataPointer);
    void AddKaldor6SettingsSection();
    void AddGrayLevelTestSection();
    void AddLabCcTestSection();

    void AddCameraPix(int camera, int pixels);  // camera 0-7: "CameraAPix=" ... "CameraHPix="
    void AddCameraAPix(int n) { AddCameraPix(0, n); }
    void AddCameraBPix(int n) { AddCameraPix(1, n); }
    void AddCameraCPix(int n) { AddCameraPix(2, n); }
    void AddCameraDPix(int n) { AddCameraPix(3, n); }
    void AddCameraEPix(int n) { AddCameraPix(4, n); }
    void AddCameraFPix(int n) { AddCameraPix(5, n); }
    void AddCameraGPix(int n) { AddCameraPix(6, n); }
    void AddCameraHPix(int n) { AddCameraPix(7, n); }
    void AddCameraCount(int n);
    // 0-7 as "A"-"H", 255 as "All", any other number as itself.
    void AddCameraUsed(int camera);
    void AddCenterLines(int a, int b, int c);
    void AddColor(int color);
    void AddColorScanner(bool colorScanner);
    void AddCorrected(bool corrected);
    void AddDate();  // year-month-day, local
    void AddDate(const std::tm& at);
    void AddFirmwareBuild(int build);
    void AddFirmwareRevision(int revision);
    void AddUnknownFirmwareRevision();
    void AddGeneration(int generation);
    void AddHeight(int height);
    void AddIsSigned32Profile(const bool* isSigned);
    void AddLength(int length);
    void AddMagnification(int a, int b, int c);
    void AddNoiseLimit(int limit);
    void AddProgramBuild(std::string_view text);
    void AddProgramName(std::string_view text);
    void AddProgramVersion(std::string_view text);
    void AddResolution(int resolution);
    void AddScannerFamily(int family);
    void AddScannerId(std::string_view id);
    void AddScannerName(std::string_view name);
    void AddScannerWidth(int width);
    void AddSelectedCamera(int camera);
    void AddStitchArea(int area);
    void AddTime();  // hours:minutes:seconds, local
    void AddTime(const std::tm& at);
    void AddWidth(int width);
    void AddUnknownKaldor6Revision();

    // Reading. Reads the header from the start of an open file and leaves
    // the file at the first byte of the data; false (header unchanged) for an
    // empty or unreadable file, a header without a DataPointer or one whose
    // DataPointer is not a number from the end of the DataPointer line to
    // kMaxDataPointer. A file shorter than its DataPointer gives the bytes
    // that exist.
    bool ReadFromFile(std::FILE* file);
    // The ten characters after the first "=" as an integer; 0 when there is
    // no "=" or fewer than ten characters follow it.
    int GetDataPointer() const;

    bool GetCameraPix(int camera, int& out);
    bool GetCameraAPix(int& out) { return GetCameraPix(0, out); }
    bool GetCameraBPix(int& out) { return GetCameraPix(1, out); }
    bool GetCameraCPix(int& out) { return GetCameraPix(2, out); }
    bool GetCameraDPix(int& out) { return GetCameraPix(3, out); }
    bool GetCameraEPix(int& out) { return GetCameraPix(4, out); }
    bool GetCameraFPix(int& out) { return GetCameraPix(5, out); }
    bool GetCameraGPix(int& out) { return GetCameraPix(6, out); }
    bool GetCameraHPix(int& out) { return GetCameraPix(7, out); }
    bool GetCameraCount(int& out);
    bool GetCameraUsed(int& out);
    bool GetCenterLines(int& a, int& b, int& c);
    bool GetColor(int& out);
    bool GetColorScanner(bool& out);
    bool GetCorrected(bool& out);
    bool GetDate(std::string& out);
    bool GetFirmwareBuild(int& out);
    bool GetFirmwareRevision(int& out);
    bool GetGeneration(int& out);
    bool GetContScanUseDefaultDirectory(bool& out);
    bool GetHeight(int& out);
    bool GetIsSigned32Profile(bool& out);
    bool GetLength(int& out);
    bool GetMagnification(int& a, int& b, int& c);
    bool GetProgramBuild(std::string& out);
    bool GetProgramName(std::string& out);
    bool GetProgramVersion(std::string& out);
    bool GetResolution(int& out);
    bool GetScannerFamily(int& out);
    bool GetScannerId(std::string& out);
    bool GetScannerName(std::string& out);
    bool GetScannerWidth(int& out);
    bool GetTime(std::string& out);
    bool GetWidth(int& out);
    // Generic forms with the caller's key text (with "=").
    bool GetFlag(const std::string& key);
    bool GetText(const std::string& key, std::string& out);
    bool GetInt(const std::string& key, int& out);

    bool IsLightProfile() const { return Contains("[Light Profile]"); }
    bool IsG3LightProfile() const { return Contains("[G3 Light Profile]"); }
    bool IsOscilloscope() const { return Contains("[Oscilloscope]"); }
    bool IsLiveOscilloscope() const { return Contains("[Live Oscilloscope]"); }
    bool IsMtf() const { return Contains("[MTF]"); }
    bool IsNoiseTest() const { return Contains("[Noise Test]"); }
    bool IsStitchTest() const { return Contains("[Stitch Test]"); }
    bool IsRawtap() const { return Contains("[Rawtap]"); }
    // The tag the adder writes, and the one older readers looked for.
    bool IsKaldor6Settings() const { return Contains("[Kaldor6 Settings]") || Contains("[IsKaldor6 Settings]"); }
    bool IsAdjustCenterCcd() const { return Contains("[Adjust Center CCD]") || Contains("[Scan-Line Positioning]"); }
    bool IsVerticalCameraVerification() const {
        return Contains("[Vertical Camera Verification]") || Contains("[Mirror Carriage Adjustment]");
    }
    bool IsStarTest() const { return Contains("[StarTest]"); }
    bool IsTonalResolution() const { return Contains("[Tonal Resolution]"); }

    const char* GetHeaderText() const { return m_header.c_str(); }
    size_t GetHeaderLength() const { return m_header.size(); }
    const std::string& Header() const { return m_header; }

private:
    bool Contains(std::string_view text) const { return m_header.find(text) != std::string::npos; }
    // Appends a formatted line when it fits the work buffer.
    void AddFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The value after the key text, up to CR or LF, copied into the work
    // buffer; false when the key is missing or the value does not fit.
    bool FindValue(std::string_view key);
    bool GetIntValue(std::string_view key, int& out);
    bool GetTextValue(std::string_view key, std::string& out);
    bool GetTrueFlag(std::string_view key, bool& out);

    std::string m_header;
    char m_work[kWorkBufferSize] = {};
};
