/*
 * Asks for a header text, mono or colour, the number of cameras and the camera to use. The
 * constructor builds the widgets, fills them from the profile and only then connects the change
 * handlers, having called each once by hand. Closing goes through done, which gathers the widgets'
 * state into m_answer and writes the header, the count and the colour flag back to the same
 * profile file.
 */
#include "viewer/dialogs/ScannerSettingsDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/profile_ini.h"
#include "viewer/ResultFile.h"

namespace qln::viewer {

namespace {

constexpr char kSection[] = "Viewer";
constexpr int kMaxHeaderText = 256;

// Returns the pointer it was given, so a widget can be created, given its control id as object
// name and stored in one expression.
template <typename W>
W* Named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

}  // namespace

CScanner_Settings_Dialog::CScanner_Settings_Dialog(QWidget* parent, std::string iniPath)
    : QDialog(parent), m_iniPath(iniPath.empty() ? ViewerIniPath() : std::move(iniPath)) {
    setObjectName(QStringLiteral("132"));
    setWindowTitle(QStringLiteral("Select Scanner Settings"));

    auto* layout = new QVBoxLayout(this);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(new QLabel(QStringLiteral("Header (optional)"), this));
    m_header = Named(new QLineEdit(this), 1034);
    m_header->setMaxLength(kMaxHeaderText);
    headerRow->addWidget(m_header);
    layout->addLayout(headerRow);

    auto* kindRow = new QHBoxLayout;
    // The mono/colour pair and the camera buttons share the dialog as parent, where Qt would treat
    // them all as one exclusive set. The two button groups keep a choice in one row from clearing
    // the other.
    auto* kinds = new QButtonGroup(this);
    m_mono = Named(new QRadioButton(QStringLiteral("&Monochrome"), this), 1035);
    m_color = Named(new QRadioButton(QStringLiteral("C&olor"), this), 1017);
    kinds->addButton(m_mono);
    kinds->addButton(m_color);
    kindRow->addWidget(m_mono);
    kindRow->addWidget(m_color);
    layout->addLayout(kindRow);

    m_colorGroup = Named(new QGroupBox(QStringLiteral("Color"), this), 1019);
    auto* colours = new QHBoxLayout(m_colorGroup);
    const char* colourTexts[] = {"&Red", "&Green", "Bl&ue"};
    // These three have the group box as parent, so Qt keeps them exclusive among themselves
    // without a button group. Their ids run from 1020 to 1022.
    for (int i = 0; i < 3; ++i) {
        m_colours[static_cast<size_t>(i)] = Named(new QRadioButton(QString::fromUtf8(colourTexts[i]), m_colorGroup), 1020 + i);
        colours->addWidget(m_colours[static_cast<size_t>(i)]);
    }
    layout->addWidget(m_colorGroup);

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of cameras"), this));
    m_spin = Named(new QSpinBox(this), 1031);
    // The range matches the four entries of m_cameras, so value() can be used as a bound on that
    // array.
    m_spin->setRange(1, 4);
    countRow->addWidget(m_spin);
    layout->addLayout(countRow);

    auto* cameraRow = new QGridLayout;
    auto* cameras = new QButtonGroup(this);
    const char* cameraTexts[] = {"Camera &A", "Camera &B", "Camera &C", "Camera &D"};
    for (int i = 0; i < 4; ++i) {
        m_cameras[static_cast<size_t>(i)] = Named(new QRadioButton(QString::fromUtf8(cameraTexts[i]), this), 1025 + i);
        cameras->addButton(m_cameras[static_cast<size_t>(i)]);
        cameraRow->addWidget(m_cameras[static_cast<size_t>(i)], 0, i);
    }
    m_all = Named(new QRadioButton(QStringLiteral("A&ll Cameras"), this), 1029);
    cameras->addButton(m_all);
    cameraRow->addWidget(m_all, 1, 0, 1, 4);
    layout->addLayout(cameraRow);

    m_thirdGen = Named(new QCheckBox(QStringLiteral("&3'rd Gen. or older."), this), 1036);
    layout->addWidget(m_thirdGen);

    auto* buttons = new QHBoxLayout;
    m_ok = Named(new QPushButton(QStringLiteral("OK"), this), 1);
    m_exit = Named(new QPushButton(QStringLiteral("E&xit"), this), 1000);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_exit);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    // The profile's answers of the last time.
    m_header->setText(QString::fromStdString(plat::ini::GetString(kSection, "ScannerName", "Default", m_iniPath)));
    // An entry of 0 becomes 1 and one of 9 becomes 4, so the spin box and the camera loop start
    // within range.
    const int count = std::clamp(plat::ini::GetInt(kSection, "CameraCount", 4, m_iniPath), 1, 4);
    const bool colour = plat::ini::GetInt(kSection, "ColorScanner", 0, m_iniPath) == 1;
    // Green and All Cameras are the starting choices each time, as neither is kept in the profile.
    m_colours[1]->setChecked(true);
    m_all->setChecked(true);
    (colour ? m_color : m_mono)->setChecked(true);
    // Needed by hand: the connection is made further down, and a mono start never toggles m_color,
    // so no signal would disable the colour group.
    OnColorScanner(colour);
    m_spin->setValue(count);
    OnChangeCameraCount();
    // Choosing mono unchecks m_color through the button group, so this one signal covers both
    // directions.
    connect(m_color, &QRadioButton::toggled, this, &CScanner_Settings_Dialog::OnColorScanner);
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int) { OnChangeCameraCount(); });
}

// The checked colour is left alone, so a switch to mono and back keeps it.
void CScanner_Settings_Dialog::OnColorScanner(bool colour) {
    m_colorGroup->setEnabled(colour);
    for (QRadioButton* b : m_colours)
        b->setEnabled(colour);
}

// Works from the highest camera down, so a check can pass through several hidden ones: with D
// checked and the count going from 4 to 2, D hands it to C and C to B, which stays visible. A
// checked All Cameras is not affected.
void CScanner_Settings_Dialog::OnChangeCameraCount() {
    const int n = m_spin->value();
    // A hidden camera's check moves to the next lower one.
    for (int camera = 3; camera >= std::max(n, 1); --camera) {
        QRadioButton* b = m_cameras[static_cast<size_t>(camera)];
        if (b->isChecked())
            m_cameras[static_cast<size_t>(camera - 1)]->setChecked(true);
        b->setVisible(false);
    }
    for (int camera = 0; camera < std::max(n, 1); ++camera)
        m_cameras[static_cast<size_t>(camera)]->setVisible(true);
}

// Positions the dialog when it is shown, since the layout has given it its size by then.
void CScanner_Settings_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void CScanner_Settings_Dialog::done(int result) {
    ScannerSettingsAnswer a;
    a.scannerName = m_header->text().left(kMaxHeaderText).toStdString();
    a.colorScanner = m_color->isChecked();
    a.color = 1;
    for (int i = 0; i < 3; ++i)
        if (m_colours[static_cast<size_t>(i)]->isChecked())
            a.color = i;
    a.cameraCount = m_spin->value();
    // This value stays when none of A to D is checked, which is the case for All Cameras.
    a.cameraUsed = 255;
    for (int i = 0; i < 4; ++i)
        if (m_cameras[static_cast<size_t>(i)]->isChecked())
            a.cameraUsed = i;
    a.thirdGenerationOrOlder = m_thirdGen->isChecked();
    a.corrected = false;
    // Stored before QDialog::done, so the answer is ready when exec() returns or a finished
    // handler runs.
    m_answer = a;
    // The answers are kept however the dialog ends, as the window's end wrote them.
    (void)plat::ini::WriteString(kSection, "ScannerName", a.scannerName.c_str(), m_iniPath);
    (void)plat::ini::WriteString(kSection, "CameraCount", std::to_string(a.cameraCount).c_str(), m_iniPath);
    (void)plat::ini::WriteString(kSection, "ColorScanner", a.colorScanner ? "1" : "0", m_iniPath);
    QDialog::done(result);
}

}  // namespace qln::viewer
