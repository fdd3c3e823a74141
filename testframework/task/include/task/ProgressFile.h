// The run's progress file "QlnFidelloProgress.ini" in the suite's private
// temporary folder: which calibration program and scanner a run used, the
// task it last started and how the last finished task ended, so that a later
// run can resume. Every operation opens the file afresh; nothing is reported:
// a file that cannot be read counts as empty and a failed save is ignored.
#pragma once
#include <string>

inline constexpr char kProgressFileName[] = "QlnFidelloProgress.ini";

class CProgressFile {
public:
    // Finds the file's place; entry 803 (record stays invalid) without a
    // private temporary folder.
    int Init();
    // The file of one scanner: "Progress/<scanner id>/" of the temporary
    // folder (made 0700), so that two stations running at once each resume
    // their own scanner. An empty id takes the folder of Init(). Characters
    // other than letters, digits, "-", "_" and "." become "_" in the folder's
    // name, and "." or ".." alone is never one.
    int Init(const std::string& scannerId);
    // Uses the given file instead (tests, or a runner that chose another place).
    void InitAt(const std::string& path);
    bool IsValid() const { return m_bValid; }
    const std::string& Path() const { return m_strPath; }

    // Removes Task, TaskProgress and QlnResult, saving once.
    void Clear();
    int GetTask() const;
    // Each of these clears the old run's Task and QlnResult when its value changes.
    void SetTask(int task);
    void SetIniFile(const std::string& text);
    void SetScannerId(const std::string& text);
    void SetResult(int code);

    // A number of section Data; the default when missing or not a number.
    int GetInt(const std::string& key, int defaultValue) const;
    std::string GetText(const std::string& key, const std::string& defaultValue) const;
    void SetInt(const std::string& key, int value);
    void SetText(const std::string& key, const std::string& text);

private:
    void SetTextIfChanged(const std::string& key, const std::string& text);

    bool m_bValid = false;
    std::string m_strPath;
};
