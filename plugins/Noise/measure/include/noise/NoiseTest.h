// The measuring half of the noise test: the scanner is prepared (noise limit
// of its model, unity colour matrices, the sheet), a strip of the test sheet
// is scanned over the whole scanner width (and again in gray where the
// scanner has a gray channel), every pixel column is averaged over the
// scanned lines into one light profile per colour, and the profiles are
// written as a "[Noise Test]" noise file that the result viewer opens.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "scanner/Scan.h"

class CPicture;
class CScanner;

namespace noise {

// The test's own result: the picture buffer could not be had.
inline constexpr int kNoPictureBuffer = -11;
inline constexpr char kNoiseTifName[] = "~Noise.tif";
inline constexpr char kNoiseFileName[] = "NOISE.CON";
// The save dialog's filter of the original form and the same as name filters.
inline constexpr char kNoiseFileFilter[] = "Noise file (*.CON)|*.con|*_NCF.CON)|*_NCF.con|All Files (*.*)|*.*||";
std::vector<std::string> NoiseFileNameFilters();

// Selected colours.
enum : int32_t { kColourRed = 0, kColourGreen = 1, kColourBlue = 2, kColourGray = 4 };

// The strip scanned: the whole width, 1.1 inch on types 7 and 8, else 2 inches,
// from 8.75 inches into the sheet.
inline constexpr double kStripY = 8.75;
double StripLength(bool type7Or8);
// int((R x L + 100) x (R x W)), times 3 for RGB, in 64 bits; -1 when it is
// beyond what one picture may hold (or negative).
int64_t NoiseBufferSize(int resolution, double lengthInch, double widthInch, bool rgb);

// One measurement's profiles of one colour.
struct Profile {
    std::unique_ptr<uint8_t[]> bytes;   // column means truncated, width + 10 entries, the last 10 zero
    std::unique_ptr<double[]> means;    // the same before truncation
    int32_t average = 0;                // integer mean of the first width bytes
};

// Where a save asks the person for the file: the proposed name, the folder it
// starts in and the filters; true with the chosen path when confirmed.
struct SaveRequest {
    std::string startFolder;
    std::string proposedName;
    std::string defaultExtension;
    std::vector<std::string> nameFilters;
};
using SaveChooser = std::function<bool(const SaveRequest& request, std::string& chosen)>;

class CNoiseTest {
public:
    CNoiseTest();
    ~CNoiseTest();
    CNoiseTest(const CNoiseTest&) = delete;
    CNoiseTest& operator=(const CNoiseTest&) = delete;

    // Fields in the order of the measurement's record.
    Profile m_red, m_green, m_blue, m_gray;
    int32_t m_iNoiseLimit = 5;
    CScan m_Scan;
    CScanner* m_pScanner = nullptr;  // not owned
    CPicture* m_pPicture = nullptr;  // not owned while it is the dialog's
    CPicture* m_pGrayPicture = nullptr;  // owned
    int32_t m_iSelectedColour = 0;
    // Entries of each profile: the picture width of the last measurement + 10.
    int32_t m_iProfileLength = 0;

    // 0 or the first failing step's scanner result. A null or empty folder
    // leaves the limit as it is.
    int InitTest(CScanner* scanner, const char* folder);
    // 0, the scan's result, or kNoPictureBuffer.
    int ScanProfile();
    // Always 0; a picture without lines or width leaves the profiles as they are.
    int MakeLightProfile(CPicture* picture);
    int GetAverage() const;
    int GetLimit() const { return m_iNoiseLimit; }
    int LoadPaper();
    // Always 1; the chooser is asked for the file.
    int SaveAs(const char* folder, const char* id, int width, const SaveChooser& choose);
    // False (the file untouched, a message and a log line) when it cannot be
    // written; width is the number of profile bytes per colour.
    bool WriteNoiseFile(const char* path, bool withId, const char* id, int width);
    // The header text WriteNoiseFile writes, DataPointer set.
    std::string NoiseFileHeader(bool withId, const char* id, int width);

    // Where the scanner has a gray channel: page 196 byte 11 bit 0, or type 7 or 8.
    bool HasGrayChannel();
    // Where "~Noise.tif" goes.
    static std::string NoiseTifPath();

private:
    int ScanInto(CPicture* picture, bool rgb, double width, double length, int resolution);
};

}  // namespace noise
