// Step pictures, data files and the removal of an earlier calibration's files.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "environment/FileHelpers.h"
#include "scanner/CScanner.h"
#include "scanner/DiagCapture.h"

namespace {

// Builds the names of step pictures and data files, writes them through CPicture and DiagCapture,
// and removes the files of an earlier calibration. The output folder held in m_szOutputFolder is
// the shared state: SetOutputFolder sets it, OutputPath puts it in front of a name, and the savers
// create it before they write into it. Removal does not search the folders but works through the
// fixed list from CalibrationFileNames, so a name missing there stays on disk.
const char* const kColourWords[4] = {"Red", "Green", "Blue", "Gray"};

// Any number outside 0 to 2, negative ones included, gives Gray, so the table is never read out of
// range.
const char* ColourWord(int colour) { return colour >= 0 && colour < 3 ? kColourWords[colour] : kColourWords[3]; }

// The colour code of a data file header for a colour kind (4 is gray).
int HeaderColourCode(int colour)
{
    // 0 to 2 pass unchanged, 4 becomes 3, and any other kind falls back to 0.
    if (colour >= 0 && colour < 3)
        return colour;
    return colour == 4 ? 3 : 0;
}

// The format must take its values in the order of the parameters, here two strings; as it is
// passed in at run time, a mismatch may go unnoticed by the compiler. Results are cut at 1023
// characters.
std::string Format(const char* format, const std::string& folder, const char* word)
{
    char name[1024];
    std::snprintf(name, sizeof name, format, folder.c_str(), word);
    return name;
}

std::string Format(const char* format, const std::string& folder, int number, const char* word)
{
    char name[1024];
    std::snprintf(name, sizeof name, format, folder.c_str(), number, word);
    return name;
}

std::string Format(const char* format, const std::string& folder, int number)
{
    char name[1024];
    std::snprintf(name, sizeof name, format, folder.c_str(), number);
    return name;
}

}  // namespace

bool CPCAidedBasicCalibration::SetOutputFolder(const std::string& folder)
{
    // The folder must fit with its terminating zero. An embedded zero is refused as well, because
    // the stored text would end there and name a different folder. After a refusal the old folder
    // stays in force.
    if (folder.size() >= sizeof m_szOutputFolder || folder.find('\0') != std::string::npos) {
        Log_Msg_Int("CPCAidedBasicCalibration::SetOutputFolder: folder too long, kept the old one; characters",
                    static_cast<int>(folder.size()));
        return false;
    }
    std::memcpy(m_szOutputFolder, folder.c_str(), folder.size() + 1);
    return true;
}

std::string CPCAidedBasicCalibration::OutputPath(const std::string& name) const
{
    // Adds a slash only where one is needed: "out" and "out/" both give "out/name". An empty
    // folder gives the bare name, relative to the working directory.
    std::string path = m_szOutputFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

std::string CPCAidedBasicCalibration::StepPicturePath(int counter, const char* stepName, const CPicture& picture) const
{
    char name[512];
    // Counter 7, step "White" and an RGB picture at 600 give "07_White_RGB_600dpi.tif". The
    // leading zero keeps the files in step order when sorted by name, up to 99.
    std::snprintf(name, sizeof name, "%02d_%s_%s_%ddpi.tif", counter, stepName ? stepName : "",
                  picture.IsRGB() ? "RGB" : "gray", static_cast<int>(picture.GetResolution()));
    return OutputPath(name);
}

// The counter moves on even when the path is too long and nothing is saved, so a gap in the
// numbers can point to a dropped picture. The caller gets the path, or an empty string if it was
// refused; the result of the write itself is not passed on.
std::string CPCAidedBasicCalibration::SaveStepPicture(CPicture& picture, const char* stepName)
{
    const int counter = m_iStepPictureCounter++;
    const std::string path = StepPicturePath(counter, stepName, picture);
    if (path.size() >= kFolderSize) {
        Log_Msg("SaveStepPicture: path too long, not saved: " + path);
        return std::string();
    }
    Log_Msg("Saving " + path);
    qln::environment::MakeDirectoryPath(m_szOutputFolder);
    picture.WriteTiff(path.c_str());
    return path;
}

std::string CPCAidedBasicCalibration::LightProfileFileName(const char* prefix, int kind, int colour, int resolution)
{
    char name[1024];
    // A resolution below 2 is left out of the name: kind 1 and colour 0 give
    // "_ScannerLPF_New_1_Red.con" after the prefix, and with 600 "_ScannerLPF_New_600_1_Red.con".
    // No folder is added, so the prefix has to carry it.
    if (resolution < 2)
        std::snprintf(name, sizeof name, "%s_ScannerLPF_New_%d_%s.con", prefix ? prefix : "", kind, ColourWord(colour));
    else
        std::snprintf(name, sizeof name, "%s_ScannerLPF_New_%d_%d_%s.con", prefix ? prefix : "", resolution, kind,
                      ColourWord(colour));
    return name;
}

// Without a profile, a length or a scanner it returns silently and writes no file.
void CPCAidedBasicCalibration::SaveTestLightProfile(const uint8_t* profile, int length, int kind, int colour,
                                                    const char* prefix, int resolution)
{
    const std::string path = LightProfileFileName(prefix, kind, colour, resolution);
    if (!profile || length <= 0 || !m_ptrScanner)
        return;
    CScanner& scanner = *m_ptrScanner;
    DiagCapture file(&scanner);
    file.DiagCapture_SaveConFile(profile, length, path, &scanner, false, "TEST", HeaderColourCode(colour),
                                 DiagCapture::kAllCameras, false, true, scanner.GetCameraCount(),
                                 scanner.InquiryPages().GetInt32(PageC1, 28, 0), scanner.GetGeneration(),
                                 m_ProgramInfo.versionLine.c_str(), m_ProgramInfo.buildLine.c_str(), false);
}

// Stores only the first line of the picture, as a single profile: 15000 pixels of 3 bytes make a
// file from 45000 bytes.
void CPCAidedBasicCalibration::SavePictureAsConFile(const char* fileName, CPicture& picture)
{
    if (!fileName || !m_ptrScanner)
        return;
    const std::string path = OutputPath(fileName);
    qln::environment::MakeDirectoryPath(m_szOutputFolder);
    const int64_t bytes = static_cast<int64_t>(picture.m_iWidth) * picture.GetBytesPerPixel();
    // The line must fit in the buffer, since the writer is handed the raw pointer with this
    // length. The product is formed in 64 bits so that it cannot overflow before the test.
    if (!picture.m_Buffer || bytes <= 0 || bytes > picture.m_iLength) {
        Log_Msg("SavePictureAsConFile: the picture holds no first line for " + path);
        return;
    }
    CScanner& scanner = *m_ptrScanner;
    DiagCapture file(&scanner);
    file.DiagCapture_SaveConFile(picture.m_Buffer, static_cast<int>(bytes), path, &scanner, false, "TEST", 255,
                                 DiagCapture::kAllCameras, false, scanner.IsColorScanner(), scanner.GetCameraCount(),
                                 scanner.InquiryPages().GetInt32(PageC1, 28, 0), scanner.GetGeneration(),
                                 m_ProgramInfo.versionLine.c_str(), m_ProgramInfo.buildLine.c_str(),
                                 !scanner.HasDummyCamera());
}

// Gives 72 names, and 47 more for the program folder. The folder goes in front exactly as passed,
// without an added slash, so it must end in one for the names to lie inside it.
std::vector<std::string> CPCAidedBasicCalibration::CalibrationFileNames(const std::string& folder, bool programFolder)
{
    std::vector<std::string> names;
    for (const char* word : kColourWords) {
        for (int n = 0; n < 3; ++n) {
            names.push_back(Format("%s_ScannerLPF_%d_%s.con", folder, n, word));
            names.push_back(Format("%s_ScannerLPF_New_%d_%s.con", folder, n, word));
        }
    }
    for (const char* word : kColourWords) {
        for (const char* format : {"%sBasCal_W_%s.con", "%sBasCal_B_%s_NO_PASS.con", "%sBasCal_B_%s.con",
                                   "%sBasCal_BG_%s.con", "%sBasCal_Offset_%s.con", "%sBasCal_Offset_%s.xls",
                                   "%sCISStartStop_600_%s.con", "%sCISStartStop_1200_%s.con"})
            names.push_back(Format(format, folder, word));
    }
    // Upper and lower case matter where the file system tells them apart, so "gray" here and
    // "Gray" in the names with a resolution are different files.
    for (const char* name : {"_W.tif", "_WtoB.tif", "_WtoB_Gray.tif", "_B.tif", "_W_gray.tif", "_B_gray.tif",
                             "_BG_GRAY.tif", "_BG_RGB.tif"})
        names.push_back(folder + name);
    for (int dpi : {600, 1200}) {
        for (const char* format : {"%s_W_RGB_%d.tif", "%s_B_RGB_%d.tif", "%s_W_Gray_%d.tif", "%s_B_Gray_%d.tif"})
            names.push_back(Format(format, folder, dpi));
    }
    if (!programFolder)
        return names;
    for (const char* name : {"BarLines.tif", "Calib_A.bmp", "Calib_B.bmp", "Calib_C.bmp", "Calib_D.bmp",
                             "Calib_A_CSC.bmp", "Calib_A_CSC.txt", "CALIB_A_VERIFY_NTSC.BMP", "CALIB_A_VERIFY_sRGB.BMP",
                             "CALIB_A_VERIFY_NTSC.txt", "CALIB_A_VERIFY_sRGB.txt", "Calib_CSC_NTSC.TXT",
                             "Calib_CSC_sRGB.TXT", "Calib_Verify_NTSC.TXT", "Calib_Verify_sRGB.TXT"})
        names.push_back(folder + name);
    for (int n = 0; n < 3; ++n) {
        for (const char* word : kColourWords)
            names.push_back(Format("%s_Q8_ScannerLPF_%d_%s.con", folder, n, word));
    }
    for (int n = 0; n < 20; ++n)
        names.push_back(Format("%s_Q8_Profile_%d.tif", folder, n));
    return names;
}

// Results of unlink are ignored, so a file that cannot be removed stays without a message. If both
// folders are the same, the second pass finds the shared names already gone, which does no harm.
void CPCAidedBasicCalibration::DeleteCalibrationFiles()
{
    // unlink removes a link itself, never what it points to; a missing file
    // is no error.
    for (const std::string& name : CalibrationFileNames(m_szOutputFolder, false))
        ::unlink(name.c_str());
    for (const std::string& name : CalibrationFileNames(ProgramFolder(), true))
        ::unlink(name.c_str());
}
