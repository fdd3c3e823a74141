// The description of one calibration sheet: where its printed areas lie, its
// name and part number, and the reference colours measured on it. Read from
// one section of an ini file; every object that scans a sheet holds its own
// copy, so the record is a plain value without virtual operations.
#pragma once
#include <string>
#include <vector>

class CIni;

struct CSheetArea {
    bool m_bPresent = false;
    double m_dLeft = 0.0;
    double m_dWidth = 0.0;
    double m_dTop = 0.0;
    double m_dHeight = 0.0;

    void Set(bool present, double left, double width, double top, double height);
};

class CSheetInfo {
public:
    CSheetArea BarCode;
    CSheetArea BlackPatch;
    CSheetArea WhitePatch;
    CSheetArea Ruler;
    CSheetArea SlantedLines;
    CSheetArea Focus;
    CSheetArea GrayBars;
    CSheetArea HorizontalLines;
    // Derived from Ruler and SlantedLines; never read from the ini.
    CSheetArea RulerToSlantedLines;
    CSheetArea KPattern;
    CSheetArea IT8;
    CSheetArea Full;
    bool m_bReferencesMeasured = false;
    double m_WhiteRef[3] = {-1.0, -1.0, -1.0};
    double m_BlackRef[3] = {-1.0, -1.0, -1.0};
    double m_ThirdRgb[3] = {0.0, 0.0, 0.0};

    CSheetInfo();
    // A copy starts without part number, IT8 reference file and texts.
    CSheetInfo(const CSheetInfo& other);
    // The target keeps its part number and sheet name; at most three of the
    // source's texts are appended.
    CSheetInfo& operator=(const CSheetInfo& other);
    ~CSheetInfo();

    void ReadFromIni(const std::string& iniPath, const std::string& section);
    void ReadAreas(const CIni& ini, const std::string& section);
    // Logs every area of the section that the reader does not take, or that
    // is of negative size (other than -1), with its section, key and values;
    // ReadAreas does so too. Changes nothing.
    static void LogAreaFaults(const CIni& ini, const std::string& section);
    bool ReadSheetName(const CIni& ini, const std::string& section);
    bool ReadPartNumber(const CIni& ini, const std::string& section);
    // "inch" or "mm" and four numbers: left, width, top, height. The outputs
    // may hold partly read numbers when the value is refused.
    static bool ReadArea(const CIni& ini, const std::string& section, const std::string& key, double& left,
                         double& width, double& top, double& height);

    void GetWhiteRefRgb(double rgb[3]) const;
    void GetBlackRefRgb(double rgb[3]) const;
    void SetReferenceRgb(bool measured, const double white[3], const double black[3]);
    void GetThirdRgb(double rgb[3]) const;
    void SetThirdRgb(const double rgb[3]);
    std::string GetIt8RefFile() const { return m_strIt8RefFile; }
    void SetIt8RefFile(const std::string& name) { m_strIt8RefFile = name; }
    std::string GetText(size_t index) const;
    void AddText(const std::string& text);
    // Replaces the text at `index`; an index at the end appends, one beyond
    // it changes nothing.
    void SetText(size_t index, const std::string& text);
    const std::string& GetPartNumber() const { return m_strPartNumber; }
    const std::string& GetSheetName() const { return m_strSheetName; }

private:
    std::string m_strIt8RefFile;
    std::vector<std::string> m_Texts;
    std::string m_strPartNumber;
    std::string m_strSheetName;
};
