// Settings files of the earlier stand-alone factory test program, which the
// test items still honour: the factory test ini "Fct_Kaldor6.ini" and the
// legacy ini "Kaldor6.ini" (sections may redirect through "ALIAS"), the
// fixed-path file "Kaldor6_FixPath.txt" (fixed data folders per chassis and
// generation), the working-folder file "Kaldor6_Path.txt" and the text logs
// "Scanner.txt" and "LastError.txt".
//
// Where they are looked for: the program's folder first, then, in order, the
// search folders a station names (SetTestSearchFolders; none by default), each
// standing for one of the drives the old program searched: its "Fct_Test"
// folder for the settings files, its root for the factory ini's values. File
// names match without regard to case. Folders end with "/". Files are
// rewritten atomically; text files end their lines with CR LF.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

inline constexpr char kFactoryTestIniName[] = "Fct_Kaldor6.ini";
inline constexpr char kTestIniName[] = "Kaldor6.ini";
inline constexpr char kFixedPathFileName[] = "Kaldor6_FixPath.txt";
inline constexpr char kWorkingFolderFileName[] = "Kaldor6_Path.txt";
inline constexpr char kScannerTxtName[] = "Scanner.txt";
inline constexpr char kLastErrorName[] = "LastError.txt";
inline constexpr char kDefaultChassisNo[] = "CHxxxxxx";
inline constexpr size_t kChassisNoMax = 50;
inline constexpr int kFirstGenerationLine = 3;
inline constexpr int kLastGenerationLine = 20;

// The station's search folders, kept in the machine's settings.
std::vector<std::string> GetTestSearchFolders();
bool SetTestSearchFolders(const std::vector<std::string>& folders);

// The file of this name in the folder, matched without regard to case (an
// exact match first); empty when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

bool FindTestFile(std::string& folder, const std::string& fileName);
bool FindTestIni(std::string& folder);
bool IsFactoryTestIniPresent();
bool IsFactoryTestIniBesideProgram();
// The folder in which the fixed-path file was last found; empty before.
std::string GetFixedPathFolder();

// folder: in/out, may be null or empty (then the program's folder and the
// search folders' roots are tried, and the one that had the value is copied out).
bool ReadFactoryTestIniValue(const std::string& section, const std::string& key, const std::string& def,
                             std::string& out, std::string* folder = nullptr);
bool ReadTestIniValue(const std::string& section, const std::string& key, const std::string& def, std::string& out);
bool WriteTestIniValue(const std::string& section, const std::string& key, const std::string& value);

struct FixedPathSettings {
    bool use = false;
    std::string fixedPath;
    std::string lastChassisNo;
};

// The reading rules over a file's text; with a generation from 1 to 89 the
// generation paths are read too and fixedPath becomes that generation's.
// genPaths (optional) receives the paths of generations 3 to 20 at their index.
FixedPathSettings ParseFixedPathText(const std::string& text, int generation,
                                     std::vector<std::string>* genPaths = nullptr);
// Reads the open file; with a generation from 1 to 89 fixedPath is that
// generation's path. Never writes the file.
bool ParseFixedPathFile(std::FILE* file, bool& use, std::string& fixedPath, std::string& lastChassisNo,
                        int generation);
bool ReadFixedPathFile(bool& use, std::string& fixedPath, std::string& lastChassisNo, int generation = -1,
                       const std::string& folder = "");
void ReadLastChassisNo(std::string& out, int generation = -1);
void GetFixedPathDataFolder(std::string& out, int generation);
bool GetGenerationPath(int generation, std::string& out, const std::string& fileText);
bool FindFixedPathFile(std::string& folder);
bool IsFixedPathOn();
// The text WriteFixedPathFile writes over a file that held `old`: the
// writer's layout, then every line of `old` that it does not lay out itself
// (other tools' lines, generation lines outside first to last). Without a
// fixedPath the old base path stays (a single blank when there was none).
std::string MergeFixedPathText(const std::string& old, bool use, const std::string* fixedPath,
                               const std::vector<std::string>& paths, int first, int last,
                               const std::string& lastChassisNo);
// paths[g] is generation g's path (missing or empty: none). Only an existing
// file is rewritten, as MergeFixedPathText gives it.
bool WriteFixedPathFile(bool use, const std::string* fixedPath, const std::vector<std::string>& paths, int first,
                        int last, const std::string& lastChassisNo);
bool SetLastChassisNo(const std::string& text);
bool SetLastChassisNoInFile(const std::string& text, const std::string& path);
bool CutAfterLastBackslash(std::string& path);
bool SaveWorkingFolder(const std::string& path);
bool SaveWorkingFolderFile(const std::string& path);
bool ApplyWorkingFolder(std::string* folder);
// The folder ApplyWorkingFolder would make current (the fixed data folder
// when the fixed path is in use, else the saved working folder), without
// changing the current folder; false when neither is an existing folder.
bool FindWorkingFolder(std::string& folder);
bool ApplyFixedPathFromFile(std::FILE* file, std::string* folder);
bool SetCurrentFolderToProgramFolder();
bool GetScannerTxtPath(std::string& out);
bool AppendScannerTxtLine(const char* text);
void AppendLastError(const char* text);
void DeleteLastErrorFile();

class CTestPaths {
public:
    CTestPaths();
    void ReloadFixedPath();
    void ReadWorkingFolderFile();
    bool ApplyWorkingFolder();
    bool ApplyProgramFolder();
    bool IsFixedPath() const { return m_use; }

    bool m_use = false;
    std::string m_programFolder;
    std::string m_fixedPath;
    std::string m_lastChassisNo;
    std::string m_workingFolder;
};
