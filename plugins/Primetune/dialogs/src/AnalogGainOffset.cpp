/*
 * Reads analog gain and offset values into two sets of tables and shows them per camera and colour
 * as text columns, with the differences of set A minus set B. Scanner reads or value files fill
 * the tables, and a flag per set records that it has been filled. The text builders only format
 * what is stored, so a read or load must come first, and their line counts must agree for labels
 * and numbers to stand level. The window owns one values object, reads set A when executed and
 * rebuilds its columns after every read or accepted load.
 */
#include "primetune/dialogs/AnalogGainOffset.h"

#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "operator/FileDialogs.h"
#include "platform/atomic_file.h"
#include "primetune/dialogs/DialogControls.h"
#include "scanner/CScanner.h"

namespace primetune {

namespace {
constexpr int kMaxCameras = 8;
constexpr int kValuesPerCamera = 16;  // what the clearing covers: 32 bytes per camera

std::string Format(const char* format, int a, int b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
}  // namespace

CAnalogGainOffsetValues::CAnalogGainOffsetValues(ErrorReporter reporter) : m_report(std::move(reporter))
{
    // Calling an empty std::function would throw, so it is replaced here and Report can use
    // m_report without a test.
    if (!m_report)
        m_report = [](int code, int handle, const char* origin) { ReportErrorCode(code, handle, origin); };
}

// Asks the scanner anew on each call and keeps the answer in m_cameras for the text columns. The
// count sizes the clearing and the rows taken from the fixed tables, hence the limits: a reported
// 12 becomes 8, and a negative count or no scanner gives 0.
int CAnalogGainOffsetValues::CameraCount() const
{
    int n = m_pScanner ? m_pScanner->GetCameraCount() : 0;
    if (n < 0)
        n = 0;
    if (n > kMaxCameras)
        n = kMaxCameras;
    m_cameras = n;
    return n;
}

// Only the counted cameras' part is zeroed, so 2 cameras clear 64 bytes in each table and later
// entries keep their contents. A count of 0 clears nothing.
void CAnalogGainOffsetValues::ClearSet(int set, int cameras)
{
    const size_t bytes = sizeof(int16_t) * static_cast<size_t>(kValuesPerCamera * cameras);
    std::memset(First(set), 0, bytes);
    std::memset(Second(set), 0, bytes);
}

// Hands the code back unchanged, so a reading method can report and return in one step; 0 means
// success and is not reported.
int CAnalogGainOffsetValues::Report(int code)
{
    if (code != 0)
        m_report(code, m_pScanner ? m_pScanner->GetHandle() : 0, kReadOrigin);
    return code;
}

// Zeroes both sets but refills only set A, unlike GetAnalogGainOffset, which leaves the other set
// alone.
int CAnalogGainOffsetValues::ReadScannerValues()
{
    const int n = CameraCount();
    ClearSet(0, n);
    ClearSet(1, n);
    if (!m_pScanner)
        return 0;
    const int code = m_pScanner->ReadGainOffsetAll(m_SecondValuesA, m_FirstValuesA);
    m_bSetAValid = true;
    return Report(code);
}

// Set 0 is read into the A tables, and the scanner calls take the Second table before the First.
// Both calls fill the tables directly, so the clearing has to come before them.
int CAnalogGainOffsetValues::GetAnalogGainOffset(int set)
{
    const int n = CameraCount();
    ClearSet(set, n);
    if (!m_pScanner)
        return 0;
    int code = 0;
    if (set == 0) {
        code = m_pScanner->ReadGainOffsetAll(m_SecondValuesA, m_FirstValuesA);
        m_bSetAValid = true;
    } else {
        int count = 0;
        code = m_pScanner->ReadGainOffsetFull(m_SecondValuesB, m_FirstValuesB, &count);
        m_bSetBValid = true;
    }
    return Report(code);
}

// Refreshes set A first, then copies all four tables whole, so each destination needs room for
// kGainOffsetValues values. The refresh has zeroed set B for the counted cameras. Without a
// scanner nothing is cleared and the stored values are copied as they are.
int CAnalogGainOffsetValues::GetValues(int16_t* secondA, int16_t* firstA, int16_t* secondB, int16_t* firstB)
{
    const int code = ReadScannerValues();
    const size_t bytes = sizeof(int16_t) * kGainOffsetValues;
    std::memcpy(secondA, m_SecondValuesA, bytes);
    std::memcpy(firstA, m_FirstValuesA, bytes);
    std::memcpy(secondB, m_SecondValuesB, bytes);
    std::memcpy(firstB, m_FirstValuesB, bytes);
    return code;
}

// The two empty lines stand beside the headings of the value columns. Each camera then takes three
// lines, one per colour, followed by one gray line per camera: 2 cameras give 2 + 6 + 2 = 10
// lines. A negative m_cameras means the scanner has not been asked for its count yet.
std::string CAnalogGainOffsetValues::LabelColumn() const
{
    const int n = m_cameras < 0 ? CameraCount() : m_cameras;
    std::string text = "\n\n";
    char line[40];
    for (int c = 0; c < n; ++c) {
        std::snprintf(line, sizeof line, "Camera %c Wolfson\n\n\n", 'A' + c);
        text += line;
    }
    for (int c = 0; c < n; ++c) {
        std::snprintf(line, sizeof line, "Camera %c Wolfson\n", 'A' + c);
        text += line;
    }
    return text;
}

std::string CAnalogGainOffsetValues::ColourColumn() const
{
    const int n = m_cameras < 0 ? CameraCount() : m_cameras;
    std::string text = "\n\n";
    for (int c = 0; c < n; ++c)
        text += "Red\nGreen\nBlue\n";
    for (int c = 0; c < n; ++c)
        text += "Gray\n";
    return text;
}

// Row i takes entry 2i for even and 2i + 1 for odd from both tables. With 2 cameras, row 5 is
// camera B blue and its odd value is entry 11; the gray rows start at row 6 with entries 12 and
// 13. Where a gray value lies therefore depends on the camera count.
std::string CAnalogGainOffsetValues::ValueColumn(int set, bool odd) const
{
    const int n = m_cameras < 0 ? CameraCount() : m_cameras;
    std::string text = odd ? "Odd\n\n" : "Even\n\n";
    for (int i = 0; i < 4 * n; ++i) {
        const int k = 2 * i + (odd ? 1 : 0);
        text += Format("%d/%d\n", First(set)[k], Second(set)[k]);
    }
    return text;
}

// Stays empty until both sets have been filled. A pair of 120/5 in A and 118/7 in B gives "2/-2";
// the subtraction is done in int, so it cannot overflow.
std::string CAnalogGainOffsetValues::DifferenceColumn(bool odd) const
{
    if (!m_bSetAValid || !m_bSetBValid)
        return {};
    const int n = m_cameras < 0 ? CameraCount() : m_cameras;
    std::string text = odd ? "Odd\ndiff\n" : "Even\ndiff\n";
    for (int i = 0; i < 4 * n; ++i) {
        const int k = 2 * i + (odd ? 1 : 0);
        text += Format("%d/%d\n", m_FirstValuesA[k] - m_FirstValuesB[k], m_SecondValuesA[k] - m_SecondValuesB[k]);
    }
    return text;
}

// Writes the First table, then the Second, low byte before high byte whatever the machine's own
// order. The unsigned step keeps the bit pattern of negative values: -2 becomes FE FF.
std::vector<uint8_t> CAnalogGainOffsetValues::AgoBytes(int set) const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kAgoFileBytes);
    for (const int16_t* table : {First(set), Second(set)})
        for (int k = 0; k < kAgoValuesPerTable; ++k) {
            const auto v = static_cast<uint16_t>(table[k]);
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    return bytes;
}

// The inverse of AgoBytes. Size and set are checked before anything is written, so a rejected file
// leaves the tables and the flags untouched.
bool CAnalogGainOffsetValues::LoadAgo(int set, std::span<const uint8_t> bytes)
{
    if (bytes.size() != kAgoFileBytes || (set != 0 && set != 1))
        return false;
    int16_t* tables[2] = {First(set), Second(set)};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < kAgoValuesPerTable; ++k) {
            // The Second table starts right behind the First, at byte 2 * kAgoValuesPerTable.
            const size_t at = static_cast<size_t>(2 * (t * kAgoValuesPerTable + k));
            tables[t][k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8));
        }
    (set == 0 ? m_bSetAValid : m_bSetBValid) = true;
    return true;
}

// ---- The window ----

namespace {
const ControlSpec kTemplate217[] = {
    {-1, ControlKind::Group, "", 5, 5, 125, 300},
    {-1, ControlKind::Group, "", 135, 5, 90, 300},
    {-1, ControlKind::Group, "", 230, 5, 90, 300},
    {1017, ControlKind::Static, "GAIN", 10, 15, 70, 280},
    {1018, ControlKind::Static, "RGB", 82, 15, 40, 280},
    {1021, ControlKind::Static, "", 140, 15, 40, 280},
    {1022, ControlKind::Static, "", 182, 15, 40, 280},
    {1023, ControlKind::Static, "", 235, 15, 40, 280},
    {1024, ControlKind::Static, "", 277, 15, 40, 280},
    {1025, ControlKind::Static, "", 325, 15, 40, 280},
    {1026, ControlKind::Static, "", 367, 15, 40, 280},
    {1019, ControlKind::Button, "Load", 140, 310, 40, 14},
    {1028, ControlKind::Button, "Save", 182, 310, 40, 14},
    {1027, ControlKind::Button, "Load", 235, 310, 40, 14},
    {1029, ControlKind::Button, "Save", 277, 310, 40, 14},
    {1030, ControlKind::Button, "Read scanner", 10, 310, 60, 14},
    {2, ControlKind::Button, "E&xit", 360, 310, 50, 14},
    {1, ControlKind::Button, "OK", 300, 330, 50, 14, true},
};
constexpr int kColumnIds[10] = {1017, 1018, 1021, 1022, 1023, 1024, 1025, 1026, 0, 0};
}  // namespace

CAnalogGainOffset_Dialog::CAnalogGainOffset_Dialog(QWidget* parent, CAnalogGainOffsetValues::ErrorReporter reporter)
    : QDialog(parent), m_values(std::move(reporter))
{
    setWindowTitle("Analog Offset/Gain");
    resize(DluX(420), DluY(350));
    for (const ControlSpec& s : kTemplate217)
        AddControl(*this, s);
    for (int i = 0; i < 8; ++i)
        m_columns[i] = qobject_cast<QLabel*>(Control(*this, kColumnIds[i]));
    connect(Button(*this, 1019), &QAbstractButton::clicked, this, [this] { OnLoad(0); });
    connect(Button(*this, 1027), &QAbstractButton::clicked, this, [this] { OnLoad(1); });
    connect(Button(*this, 1028), &QAbstractButton::clicked, this, [this] { OnSave(0); });
    connect(Button(*this, 1029), &QAbstractButton::clicked, this, [this] { OnSave(1); });
    connect(Button(*this, 1030), &QAbstractButton::clicked, this, [this] { OnReadScanner(); });
    connect(Button(*this, 2), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(Button(*this, 1), &QAbstractButton::clicked, this, &QDialog::accept);
}

CAnalogGainOffset_Dialog::~CAnalogGainOffset_Dialog() = default;

QLabel* CAnalogGainOffset_Dialog::Column(int id) const
{
    return qobject_cast<QLabel*>(Control(*this, id));
}

// The scanner is read before the window appears, so m_values.m_pScanner has to be set before this
// call.
int CAnalogGainOffset_Dialog::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CAnalogGainOffset_Dialog::OnInitDialog()
{
    SetControlText(*this, 1021, "Even");
    SetControlText(*this, 1022, "Odd");
    SetControlText(*this, 1023, "Even");
    SetControlText(*this, 1024, "Odd");
    SetControlText(*this, 1025, "Even\ndiff");
    SetControlText(*this, 1026, "Odd\ndiff");
    m_values.ReadScannerValues();
    ShowValues(0);
    // The load, save and read buttons are hidden once the values are in, which leaves E&xit as the
    // visible button.
    for (int id : {1019, 1028, 1027, 1029, 1030})
        ShowControl(*this, id, false);
}

void CAnalogGainOffset_Dialog::ShowValues(int set)
{
    SetControlText(*this, 1017, m_values.LabelColumn());
    SetControlText(*this, 1018, m_values.ColourColumn());
    SetControlText(*this, set == 0 ? 1021 : 1023, m_values.ValueColumn(set, false));
    SetControlText(*this, set == 0 ? 1022 : 1024, m_values.ValueColumn(set, true));
    ShowDifferences();
}

// Until both sets are filled, the heading texts set by OnInitDialog stay in the two difference
// columns.
void CAnalogGainOffset_Dialog::ShowDifferences()
{
    if (!m_values.m_bSetAValid || !m_values.m_bSetBValid)
        return;
    SetControlText(*this, 1025, m_values.DifferenceColumn(false));
    SetControlText(*this, 1026, m_values.DifferenceColumn(true));
}

void CAnalogGainOffset_Dialog::OnLoad(int set)
{
    std::string folder;
    ApplyWorkingFolder(&folder);
    std::string path = ".ago";
    if (BrowseForOpenFile(this, "ago", "Analog Gain/Offset", path, folder, nullptr, true) != kDialogOk)
        return;
    SaveWorkingFolder(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    // One byte more than a value file holds tells a longer file apart.
    std::vector<uint8_t> bytes(kAgoFileBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Shrinking to the count really read lets LoadAgo's exact size test reject short files as well
    // as long ones.
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (m_values.LoadAgo(set, bytes))
        ShowValues(set);
}

void CAnalogGainOffset_Dialog::OnSave(int set)
{
    if (!m_values.m_pScanner)
        return;
    bool use = false;
    std::string fixedPath, folderName;
    ReadFixedPathFile(use, fixedPath, folderName);
    std::string folder;
    ApplyWorkingFolder(&folder);
    std::string path = ".ago";
    MakeUniqueFileName(folder, path);
    if (BrowseForSaveFile(this, *m_values.m_pScanner, "ago", "Analog Gain/Offset", path, folder, nullptr, false,
                          false) != kDialogOk)
        return;
    SaveWorkingFolder(path);
    const std::vector<uint8_t> bytes = m_values.AgoBytes(set);
    plat::AtomicFile file(path);
    // The commit follows only a complete write.
    if (file.Write(bytes.data(), bytes.size()))
        file.Commit();
}

// Rereads set A alone, so a set B loaded from a file survives and the differences are rebuilt
// against it.
void CAnalogGainOffset_Dialog::OnReadScanner()
{
    m_values.GetAnalogGainOffset(0);
    ShowValues(0);
}

}  // namespace primetune
