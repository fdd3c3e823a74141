#include "checkbench/checks/CheckLinearityDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportRecords.h"
#include "calport/CScannerInterface.h"
#include "checkbench/checks/LinearityView.h"
#include "checkbench/plugin/RunPattern.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/DrawLightProfile.h"
#include "scanner/CScanner.h"
#include "task/StationChecks.h"

namespace qln::checkbench {

namespace {

using controls::COLORREF;
using controls::Rgb;

constexpr char kTitle[] = "81. Check Linearity";
constexpr char kReadError[] = "ERROR: Unable to read linearity data from scanner";
constexpr char kNotFound[] = "Linearity data NOT found";
constexpr char kFound[] = "Linearity data found";
constexpr COLORREF kWhite = Rgb(255, 255, 255);
constexpr COLORREF kBlack = Rgb(0, 0, 0);
constexpr COLORREF kGrey = Rgb(128, 128, 128);
constexpr COLORREF kBlue = Rgb(0, 0, 255);
constexpr int kMaxCameras = 8;
constexpr int kValueFontHeight = 11;  // 8 points
constexpr int kValueLineStep = 14;

bool FactoryStationSwitch()
{
    try {
        return task::IsFactoryStationSwitchPresent();
    } catch (const std::filesystem::filesystem_error& e) {
        Log_Msg(std::string("Factory station switch: ") + e.what());
        return false;
    }
}

}  // namespace

CCheckLinearityControl::CCheckLinearityControl(QWidget* parent)
    : CBasicTestControl(parent), m_bFactoryStation(FactoryStationSwitch())
{
}

CCheckLinearityControl::~CCheckLinearityControl() = default;

void CCheckLinearityControl::SetEntries(const std::vector<CLinearity::Entry>& entries)
{
    m_entries = entries;
    Redraw();
}

bool CCheckLinearityControl::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr) return true;
    const int w = std::max(width, 0);
    const int h = std::max(height, 0);
    if (!m_pDrawLPF) m_pDrawLPF = std::make_unique<optotune::CDrawLPF>(this);
    m_pDrawLPF->SetPosition(0, 0, w, h);
    m_pDrawLPF->DrawFrame(dc, kWhite);
    DeletePen(dc);
    DeleteBrush(dc);

    SelectNewPen(dc, controls::PS_SOLID, kGrey, 1);
    for (int k = kLinearityGridStep; k <= kLinearityGridLast; k += kLinearityGridStep) {
        const int x = ScaledPosition(static_cast<unsigned>(k), 256, w);
        const int y = h - 1 - ScaledPosition(static_cast<unsigned>(k), 256, h);
        controls::GdiLine(*dc, x, 0, x, h - 1);
        controls::GdiLine(*dc, 0, y, w - 1, y);
    }
    DeletePen(dc);

    if (m_bFactoryStation) DrawValues(dc);

    const std::vector<LinearityPoint> points = BuildLinearityPoints(m_entries, w, h);
    if (!m_entries.empty() && !points.empty()) {
        SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
        for (std::size_t i = 1; i < points.size(); ++i)
            controls::GdiLine(*dc, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
        DeletePen(dc);
        SelectNewPen(dc, controls::PS_SOLID, kBlue, 1);
        SelectNewBrush(dc, kBlue);
        for (const LinearityPoint& p : points) {
            // The marks stay inside the area; the curve itself is not cut.
            const int left = std::max(p.x - 3, 0);
            const int top = std::max(p.y - 3, 0);
            const int right = std::min(p.x + 3, w - 1);
            const int bottom = std::min(p.y + 3, h - 1);
            if (right > left && bottom > top) controls::GdiRectangle(*dc, left, top, right, bottom);
        }
        DeleteBrush(dc);
        DeletePen(dc);
    }
    return true;
}

void CCheckLinearityControl::DrawValues(QPainter* dc)
{
    const QBrush previous = dc->brush();
    dc->setBrush(controls::StockBrush(controls::NULL_BRUSH));
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    SelectNewFont(dc, kValueFontHeight, "Courier New", 0);
    SetTextColor(kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    int y = 5;
    for (const CLinearity::Entry& e : m_entries) {
        char text[16];
        std::snprintf(text, sizeof text, "%5d", static_cast<int>(FirstValue(e)));
        TextOut(dc, 5, y, text);
        std::snprintf(text, sizeof text, "%5d", static_cast<int>(SecondValue(e)));
        TextOut(dc, 65, y, text);
        y += kValueLineStep;
    }
    DeleteFont(dc);
    DeletePen(dc);
    dc->setBrush(previous);
}

// ---------------------------------------------------------------------------

CCheckLinearityDialog::CCheckLinearityDialog(CScanner& scanner, QWidget* parent) : QDialog(parent), m_scanner(scanner)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(kTitle);
    QFont dialogFont("MS Shell Dlg");
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    auto* colourBox = new QGroupBox("Color channel", this);
    auto* colourLayout = new QVBoxLayout(colourBox);
    const char* const colourNames[] = {"Red", "Green", "Blue", "Gray"};
    for (int c = 0; c < CLinearity::ColorCount; ++c) {
        auto* b = new QRadioButton(colourNames[c], colourBox);
        b->setObjectName(QString::number(kFirstColourId + c));
        colourLayout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, c] { SelectColour(c); });
        m_colours.push_back(b);
    }
    auto* cameraBox = new QGroupBox("Camera", this);
    auto* cameraLayout = new QVBoxLayout(cameraBox);
    for (int c = 0; c < kMaxCameras; ++c) {
        auto* b = new QRadioButton(QString(QChar('A' + c)), cameraBox);
        b->setObjectName(QString::number(kFirstCameraId + c));
        cameraLayout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, c] { SelectCamera(c); });
        m_cameras.push_back(b);
    }
    m_control = new CCheckLinearityControl(this);
    m_control->setObjectName(QString::number(kControlId));
    m_control->setFixedSize(400, 300);
    m_status = new QLabel("xxx STATUS xxx", this);
    m_status->setObjectName(QString::number(kStatusId));
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName(QString::number(kOkId));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { accept(); });

    auto* side = new QVBoxLayout;
    side->addWidget(colourBox);
    side->addWidget(cameraBox);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(side);
    top->addWidget(m_control);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
}

bool CCheckLinearityDialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_windowText = windowTitle().toStdString();

    const int count = m_scanner.GetCameraCount();
    for (int c = 0; c < kMaxCameras; ++c) m_cameras[static_cast<std::size_t>(c)]->setVisible(c < count);

    // A scanner that names no camera, or more than the table's eight, has
    // no table this dialog can read.
    m_readResult = 0;
    if (count < 1 || count > kMaxCameras) {
        m_readResult = kCalportParameterError;
    } else {
        m_table.assign(static_cast<std::size_t>(count), CLinearity::Camera{});
        int handle = m_scanner.GetHandle();
        CScannerInterface scanner(handle);
        CLinearity linearity(scanner);
        m_readResult = linearity.Get(m_table);
    }
    if (m_readResult != 0) {
        // Nothing of the table is shown: the dialog ends at once.
        Log_Msg_Int(kReadError, static_cast<int>(m_readResult));
        m_table.clear();
        qln::op::ShowOk(m_windowText, kReadError);
        return false;
    }
    ShowStatus();
    m_iColour = 0;
    m_iCamera = 0;
    m_colours[0]->setChecked(true);
    m_cameras[0]->setChecked(true);
    ensurePolished();
    m_control->InitControl();
    ShowSelection();
    return true;
}

QlnResult CCheckLinearityDialog::DoModal()
{
    if (!OnInitDialog()) return m_readResult;
    exec();
    return 0;
}

void CCheckLinearityDialog::ShowStatus()
{
    QFont font("Arial");
    font.setPointSize(18);
    m_status->setFont(font);
    const bool none = CLinearity::IsDefault(m_table);
    const QColor colour = none ? QColor(255, 0, 0) : QColor(0, 192, 0);
    const char* text = none ? kNotFound : kFound;
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_status->setPalette(palette);
    m_status->setText(text);
    Log_Msg(text);
}

void CCheckLinearityDialog::ShowSelection()
{
    m_control->SetEntries(LinearityEntries(m_table, m_iCamera, m_iColour));
}

void CCheckLinearityDialog::SelectColour(int colour)
{
    m_iColour = colour;
    if (colour >= 0 && colour < static_cast<int>(m_colours.size())) m_colours[static_cast<std::size_t>(colour)]->setChecked(true);
    ShowSelection();
}

void CCheckLinearityDialog::SelectCamera(int camera)
{
    m_iCamera = camera;
    if (camera >= 0 && camera < static_cast<int>(m_cameras.size())) m_cameras[static_cast<std::size_t>(camera)]->setChecked(true);
    ShowSelection();
}

// ---------------------------------------------------------------------------

std::string* CCheckLinearity_Test::GetName() { return new std::string(kTitle); }

QlnResult CCheckLinearity_Test::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    // It moves no paper, so it brings none back.
    run.refeedPaper = false;
    // 0 whenever the table was read; a failed read is the read's code.
    run.result = ItemResult::FromDialog;
    return RunCheckbenchItem(scannerHandle, run, [](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        CCheckLinearityDialog dialog(*scanner);
        return dialog.DoModal();
    });
}

std::unique_ptr<BaseTestItem> MakeCheckLinearityItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCheckLinearity_Test);
}

}  // namespace qln::checkbench
