/*
 * Shows a noise test file in a dialog with the plot, its scroll bar, colour and unit choices, and
 * load and print buttons. The dialog owns the loaded data in m_data and the plot reads it through
 * a pointer, so a handler changes m_data or a plot field and then has the plot redraw. The file is
 * read on the first show, not in the constructor, so the path must be set before exec. Loading
 * goes first and the settings after it, because the buttons that appear depend on the data.
 */
#include "viewer/dialogs/NoiseTestDlg.h"

#include <QAbstractSlider>
#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstdio>

#include "Sharedstate/Logger.h"
#include "environment/LegacySettings.h"
#include "operator/FileDialogs.h"
#include "viewer/HeaderInfo.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

namespace {

constexpr int kPlotWidth = 760;
constexpr int kPlotHeight = 360;

// The format must take a string and then an int. Text beyond 127 bytes is cut off. "%s:  %d %%"
// with "Limit" and 20 gives "Limit:  20 %".
QString Formatted(const char* format, const char* name, int value) {
    char text[128];
    std::snprintf(text, sizeof text, format, name, value);
    return QString::fromUtf8(text);
}

QString Named(const char* name) {
    char text[128];
    std::snprintf(text, sizeof text, "%s:", name);
    return QString::fromUtf8(text);
}

QRadioButton* Radio(const char* text, int id, QWidget* parent) {
    auto* r = new QRadioButton(QString::fromUtf8(text), parent);
    r->setObjectName(QString::number(id));
    return r;
}

// Translates Qt's slider actions into the view's scroll codes. An action not listed becomes
// EndScroll, on which OnHScroll changes nothing.
int ScrollCode(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return NoiseTestView::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return NoiseTestView::LineDown;
    case QAbstractSlider::SliderPageStepSub: return NoiseTestView::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return NoiseTestView::PageDown;
    case QAbstractSlider::SliderToMinimum: return NoiseTestView::Top;
    case QAbstractSlider::SliderToMaximum: return NoiseTestView::Bottom;
    case QAbstractSlider::SliderMove: return NoiseTestView::ThumbTrack;
    default: return NoiseTestView::EndScroll;
    }
}

}  // namespace

CNoiseTest_SM_Dialog::CNoiseTest_SM_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("346"));
    setWindowTitle(QStringLiteral("Noise Test"));
    setWindowIcon(ViewerIcon());
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });

    auto* layout = new QVBoxLayout(this);
    m_plot = new CNoiseTestControl(this);
    m_plot->setFixedSize(kPlotWidth, kPlotHeight);
    layout->addWidget(m_plot);
    m_bar = new QScrollBar(Qt::Horizontal, this);
    m_bar->setObjectName(QStringLiteral("1025"));
    layout->addWidget(m_bar);

    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // The colour and unit buttons share the dialog as parent, so without a group for each set,
    // choosing a colour would also uncheck the unit.
    auto* colours = new QButtonGroup(this);
    // The three tables are read with the same index, and colourRadio maps the numbers back to that
    // order.
    static constexpr const char* kColourTexts[4] = {"&Red", "&Green", "&Blue", "Gra&y"};
    static constexpr int kColourIds[4] = {1018, 1019, 1020, 1029};
    static constexpr int kColourNumbers[4] = {kNoiseTestRed, kNoiseTestGreen, kNoiseTestBlue, kNoiseTestGray};
    auto* colourBox = new QVBoxLayout;
    for (int i = 0; i < 4; ++i) {
        m_colours[i] = Radio(kColourTexts[i], kColourIds[i], this);
        colours->addButton(m_colours[i]);
        colourBox->addWidget(m_colours[i]);
        const int number = kColourNumbers[i];
        // setChecked does not emit clicked, so ApplySettings can check a button without running
        // these handlers.
        connect(m_colours[i], &QRadioButton::clicked, this, [this, number] { OnColour(number); });
    }
    row->addLayout(colourBox);
    auto* units = new QButtonGroup(this);
    m_inch = Radio("&Inch", 1022, this);
    m_cm = Radio("c&m", 1023, this);
    m_su = Radio("S&U", 1024, this);
    auto* unitBox = new QVBoxLayout;
    for (QRadioButton* r : {m_inch, m_cm, m_su}) {
        units->addButton(r);
        unitBox->addWidget(r);
    }
    connect(m_inch, &QRadioButton::clicked, this, [this] { OnUnit(NoiseUnit::Inch); });
    connect(m_cm, &QRadioButton::clicked, this, [this] { OnUnit(NoiseUnit::Cm); });
    row->addLayout(unitBox);

    auto* texts = new QVBoxLayout;
    m_limitText = new QLabel(this);
    m_limitText->setObjectName(QStringLiteral("1011"));
    m_avgText = new QLabel(this);
    m_avgText->setObjectName(QStringLiteral("1030"));
    m_cursor = new QLabel(this);
    m_cursor->setObjectName(QStringLiteral("1002"));
    texts->addWidget(m_limitText);
    texts->addWidget(m_avgText);
    texts->addWidget(m_cursor);
    row->addLayout(texts);
    row->addStretch(1);

    auto* buttons = new QGridLayout;
    auto button = [this, buttons](const char* text, int id, int r, int c) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        // Otherwise Enter could press one of these buttons, since push buttons in a QDialog are
        // auto-default.
        b->setAutoDefault(false);
        buttons->addWidget(b, r, c);
        return b;
    };
    m_zoomAll = button("&Zoom All", 1016, 0, 0);
    m_print = button("&Print", 1026, 0, 1);
    m_rescan = button("Rescan", 1027, 1, 0);
    m_load = button("&Load", 1028, 1, 1);
    m_exit = button("E&xit", 2, 2, 1);
    m_rescan->setEnabled(false);
    row->addLayout(buttons);

    // "&Zoom All" has no handler in this view.
    connect(m_print, &QPushButton::clicked, this, &CNoiseTest_SM_Dialog::OnPrint);
    connect(m_load, &QPushButton::clicked, this, &CNoiseTest_SM_Dialog::OnLoad);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        m_plot->OnHScroll(ScrollCode(action), m_bar);
        // The bar takes its slider position as its value once the action is done.
        m_bar->setSliderPosition(m_bar->value());
    });
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

CNoiseTest_SM_Dialog::~CNoiseTest_SM_Dialog() = default;

QRadioButton* CNoiseTest_SM_Dialog::colourRadio(int colour) const {
    switch (colour) {
    case kNoiseTestRed: return m_colours[0];
    case kNoiseTestGreen: return m_colours[1];
    case kNoiseTestBlue: return m_colours[2];
    case kNoiseTestGray: return m_colours[3];
    default: return nullptr;
    }
}

// A dialog can be shown more than once; the flag keeps the file from being read again. The last
// Redraw is needed because ApplySettings changes the unit and colour after LoadAndShow has drawn.
void CNoiseTest_SM_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    LoadAndShow();
    ApplySettings();
    m_plot->Redraw();
    m_plot->Present();
}

// From the first paint on, OnUnit accepts a choice. The plot is asked to repaint along with the
// dialog.
void CNoiseTest_SM_Dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    m_plot->update();
    m_painted = true;
}

// Only a successful load is logged; the plot is set up either way with what m_data then holds.
void CNoiseTest_SM_Dialog::LoadAndShow() {
    if (!m_path.empty() && m_data.Load(m_path))
        Log_Msg("CNoiseTest_SM_Dialog: " + m_path + " (" + std::to_string(m_data.GetCount()) + " samples)");
    m_plot->m_pScrollBar = m_bar;
    // A new file is seen whole, around its own middle.
    m_plot->m_view.zoom = 1;
    m_plot->m_view.centre = -1;
    m_plot->StoreWindowRect();
    // The plot borrows the data, which stays a member of this dialog.
    m_plot->m_pData = &m_data;
    // Defaults comes after zoom and centre are reset and before the scroll bar is set from the
    // view. A negative count is passed as 0.
    m_plot->m_view.Defaults(std::max(m_data.GetCount(), 0));
    m_plot->UpdateScrollBar();
    m_plot->Redraw();
    m_plot->update();
    ShowAverage();
}

// Needs m_data loaded. A colour file starts on Red with Red and Blue shown; another starts on
// Green with both hidden. Red and Blue are shown again explicitly because an earlier file may have
// hidden them.
void CNoiseTest_SM_Dialog::ApplySettings() {
    switch (ReadNoiseUnit()) {
    case NoiseUnit::Inch:
        m_plot->m_iUnit = NoiseUnit::Inch;
        m_inch->setChecked(true);
        break;
    case NoiseUnit::SU:
        // "S&U" is not offered: "c&m" stands checked while the labels stay in SU.
        m_plot->m_iUnit = NoiseUnit::SU;
        m_cm->setChecked(true);
        break;
    // Any other unit read counts as centimetres.
    default:
        m_plot->m_iUnit = NoiseUnit::Cm;
        m_cm->setChecked(true);
        break;
    }
    m_su->setVisible(false);
    m_colours[3]->setVisible(m_data.grayPresent);
    if (m_data.colour) {
        m_data.selectedColour = kNoiseTestRed;
        m_colours[0]->setChecked(true);
        m_colours[0]->setVisible(true);
        m_colours[2]->setVisible(true);
    } else {
        m_data.selectedColour = kNoiseTestGreen;
        m_colours[1]->setChecked(true);
        m_colours[0]->setVisible(false);
        m_colours[2]->setVisible(false);
    }
    m_limitText->setText(Formatted("%s:  %d %%", "Limit", m_data.GetLimit()));
    // Only the bare label is set here; the number comes with the next ShowAverage.
    m_avgText->setText(Named("Average"));
    m_cursor->setText(Named("Cursor\nPosition"));
}

void CNoiseTest_SM_Dialog::ShowAverage() {
    m_plot->Redraw();
    m_plot->Present();
    m_avgText->setText(Formatted("%s:  %d", "Average", m_data.GetAverage()));
}

// The plot reads selectedColour through its data pointer on Redraw, so it needs no separate call
// to learn the new colour.
void CNoiseTest_SM_Dialog::OnColour(int colour) {
    m_data.selectedColour = colour;
    ShowAverage();
}

void CNoiseTest_SM_Dialog::OnUnit(NoiseUnit unit) {
    // The unit read at the start is not written back: only a person's choice
    // after the first paint is.
    if (!m_painted)
        return;
    m_plot->m_iUnit = unit;
    const char* text = unit == NoiseUnit::Inch ? "Inch" : "CM";
    if (!WriteTestIniValue("Miscellaneous", "Unit", text))
        Log_Msg(std::string("CNoiseTest_SM_Dialog: the unit \"") + text +
                "\" could not be written to the legacy ini; it holds while the program runs");
    ShowAverage();
}

// Cancelling leaves file and plot as they are. A working folder that cannot be found becomes ".";
// one that cannot be saved is logged and loading goes on.
void CNoiseTest_SM_Dialog::OnLoad() {
    std::string folder;
    if (!FindWorkingFolder(folder))
        folder = ".";
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.parent = this;
    request.descriptionFilter = QtFilterFromMfcFilter(kNoiseTestFilter);
    request.defaultSuffix = "con";
    request.fileName = "*.con";
    request.folder = folder;
    request.fileMustExist = true;
    std::string chosen;
    if (BrowseForOpenFile(request, chosen) != kDialogOk || chosen.empty())
        return;
    if (!SaveWorkingFolder(chosen))
        Log_Msg("CNoiseTest_SM_Dialog: the working folder of " + chosen + " was not saved");
    m_path = chosen;
    LoadAndShow();
    ApplySettings();
    ShowAverage();
}

void CNoiseTest_SM_Dialog::OnPrint() {
    // Four or five lines are filled, depending on the scanner number, so lines of an earlier print
    // are cleared first; PrintPage skips empty ones.
    for (std::string& line : m_plot->m_strHeader)
        line.clear();
    int n = 0;
    m_plot->m_strHeader[n++] = "Noise Test";
    m_plot->m_strHeader[n++] = "Scanner Name" + std::string(":   ") + m_data.scannerName;
    bool use = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(use, fixedPath, chassis) && use)
        m_plot->m_strHeader[n++] = "Scanner Number" + std::string(":  ") + chassis;
    m_plot->m_strHeader[n++] = "Date" + std::string(":           ") + m_data.date;
    m_plot->m_strHeader[n++] = "Limit" + std::string(":          ") + std::to_string(m_data.GetLimit());
    const char* names[4] = {"Red", "Green", "Blue", "Gray"};
    // PrintPage takes names 0 to 2 for the colour slots and name 3 for a picture without colour.
    for (int i = 0; i < 4; ++i)
        m_plot->m_strChannel[i] = names[i];
    m_plot->OnPrint();
}

void CNoiseTest_SM_Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

void RunNoiseTestDialog(QWidget* parent, const ViewerRequest& request) {
    CNoiseTest_SM_Dialog dialog(parent);
    dialog.SetFile(request.path);
    dialog.exec();
}

// One runner serves both keys: the kind of a result file and a hand-on from another dialog.
void RegisterNoiseTestDialog(ViewerRegistry& registry) {
    auto runner = [](QWidget* parent, const ViewerRequest& request) { RunNoiseTestDialog(parent, request); };
    registry.Register(ResultFileKind::NoiseTest, runner);
    registry.Register(HandOnDialog::NoiseTest, runner);
}

}  // namespace qln::viewer
