/*
 * Runs every item of the plug-in as one modal dialog on a scanner wrapper that lives on the stack
 * of its Run. Run attaches the wrapper to the host's handle, points the working objects at it, and
 * lets ShowDialog carry out a callback that builds the dialog and waits for it to close. Outcomes
 * travel back through pointers to a local result, which Run returns once the dialog is gone. The
 * host's two pointers are untyped, and the items that use them cast them to the record they
 * expect, so the host must pass the records meant for that item. The collection measures nothing
 * itself: it loads another item and runs it with the same pointers and handle.
 */
#include "sidetrim/plugin/SidetrimItems.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <cstddef>
#include <new>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "cis/A2CalibrateFirstLine.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "plugins/ItemWindow.h"
#include "plugins/TestItemLoader.h"
#include "results/ResultsA2Mechanical.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"
#include "sidetrim/cis/A2CISFocusAdjustmentWizard.h"
#include "sidetrim/cis/A2CISMeasurement.h"
#include "sidetrim/cis/A2CISPositionAdjustmentDialog.h"
#include "sidetrim/firstline/A2CalibrateFirstLineDialog.h"
#include "sidetrim/lightpath/A2LightPathAdjustDialog.h"

namespace sidetrim {
namespace {

// A settings block without the section the position dialog needs (the
// wizard's settings reader gives the same for a missing section).
constexpr int kNoSettingsError = 1084;

// The run's dialog on the host's application thread; false (logged) when
// there is no display to show it on.
bool ShowDialog(const char* title, const std::function<void()>& dialog)
{
    // Callers pass callbacks that capture their locals by reference, so the dialog has to be
    // finished before this returns.
    return qln::plugins::ShowItemWindow(title, dialog);
}

// Kept apart from the dialog's own result: if the callback never ran, that result is still 0 and
// would read as a pass.
QlnResult NoWindow() { return ToQlnResult(qln::plugins::kNoWindowError); }

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
// The host's light path record holds the measurement's six results from
// its scan-line tilt on (blue difference and mean, the mirror carriage's
// front and rear tilt and middle offsets), before its SWU values.
constexpr size_t kLightPathResultsOffset = offsetof(CResults_A2LightPathAdjustment, m_dScanLineTilt);
// Stops the build if the results block would reach into the SWU values. It compares the extent
// only, so the order and types of the fields in between must be kept alike by hand.
static_assert(kLightPathResultsOffset + sizeof(A2LightPathResults) <=
              offsetof(CResults_A2LightPathAdjustment, m_dSwuDeviation));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The results block of the host's record (read by layout: the host passes
// its light path record only); null without one.
A2LightPathResults* LightPathResults(void* hostData)
{
    // Tested before the offset is added, since a null record plus the offset would no longer
    // compare equal to null.
    if (hostData == nullptr)
        return nullptr;
    // Points into the host's own record: what the measurement writes lands there at once, and
    // nothing is copied back after the run.
    return reinterpret_cast<A2LightPathResults*>(static_cast<char*>(hostData) + kLightPathResultsOffset);
}

}  // namespace

// Generation 9 still gives 0xE1; 10 is the first to give 0xE0.
int LightPathWindow(int generation) { return generation <= 9 ? kOlderLightPathWindow : kNewerLightPathWindow; }

// ---------------------------------------------------------------------------
// 58. Calibrate First Line

std::string* CA2CalibrateFirstLine_Test::GetName() { return new std::string(kCalibrateFirstLineTitle); }

// Returns 0 however the dialog ends, and also when no window could be shown, where the other items
// return the no-window error.
QlnResult CA2CalibrateFirstLine_Test::Run(int scannerHandle)
{
    Log_Msg(kCalibrateFirstLineTitle, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    // Declared after the scanner, so it is destroyed first and its scanner pointer stays valid for
    // its whole life.
    CA2CalibrateFirstLine calibration;
    calibration.m_pScanner = &scanner;
    // The picture goes where the diagnostic pictures go, and "&Spawn Pic"
    // shows it there.
    calibration.m_bSavePicture = true;
    calibration.m_strPicturePrefix = CA2CalibrateFirstLine::BrailleFolder();
    (void)ShowDialog(kCalibrateFirstLineTitle, [&] {
        CA2CalibrateFirstLine_Dialog dialog(calibration);
        dialog.DoModal();
    });
    // The dialog has shown what went wrong; the item passes.
    return 0;
}

// ---------------------------------------------------------------------------
// 60. A2 Camera Adjustment Collection

std::string* CA2CameraAjustmentCollection_Test::GetName() { return new std::string(kCollectionTitle); }

QlnResult CA2CameraAjustmentCollection_Test::Run(int scannerHandle)
{
    Log_Msg(kCollectionTitle, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    // Each button run overwrites this, so the host gets the result of the last item run: a failing
    // "Test 9" followed by a passing light path run returns 0, as does leaving without a run.
    QlnResult result = 0;
    if (!ShowDialog(kCollectionTitle, [&] {
            CA2CameraAjustmentCollection_Dialog dialog(m_pHostObject, m_pHostData, &scanner, &result);
            dialog.DoModal();
        }))
        return NoWindow();
    return result;
}

// All four pointers are borrowed and must outlive the dialog.
CA2CameraAjustmentCollection_Dialog::CA2CameraAjustmentCollection_Dialog(void* hostObject, void* hostData,
                                                                         CScanner* scanner, QlnResult* result,
                                                                         QWidget* parent)
    : QDialog(parent), m_pHostObject(hostObject), m_pHostData(hostData), m_pScanner(scanner), m_pResult(result)
{
    // The dialog and its buttons carry their numeric ids as object names, so a button can be found
    // by, for example, "10034".
    setObjectName(QString::number(kTemplate));
    setWindowTitle("A2 Camera Adjustment Collection");
    auto* layout = new QVBoxLayout(this);
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        // Qt makes push buttons in a dialog auto-default, and Enter could then start an item
        // unasked.
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    };
    connect(button(kTest9, "Test 9"), &QPushButton::clicked, this, [this] { OnTest9(); });
    connect(button(kLightPath, "A2 Light Path Adjust"), &QPushButton::clicked, this, [this] { OnLightPath(); });
    connect(button(kExit, "E&xit"), &QPushButton::clicked, this, [this] { reject(); });
    // Hidden but still connected, so a click sent from code closes the dialog with accept.
    QPushButton* ok = button(kOk, "OK");
    ok->setVisible(false);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
}

void CA2CameraAjustmentCollection_Dialog::OnTest9() { RunItem(kOptotuneFile, kCameraAdjustmentTitle); }

// This plug-in's own file in the program folder, so that the item run is of
// the same build as the collection.
void CA2CameraAjustmentCollection_Dialog::OnLightPath() { RunItem(kSidetrimFile, kLightPathTitle); }

// Load errors and item results share one variable: a failed load skips the run and its code is
// what the collection reports.
void CA2CameraAjustmentCollection_Dialog::RunItem(const std::string& file, const std::string& title)
{
    QlnResult result = 0;
    {
        CTestItemLoader loader;
        result = loader.Load(file, title);
        if (result == 0 && loader.Item() != nullptr) {
            // An item of another base type is still run, only without host pointers. They are set
            // before Run because the items read them there.
            if (auto* item = dynamic_cast<BaseTestItem3*>(loader.Item())) {
                item->SetHostObject(m_pHostObject);
                item->SetHostData(m_pHostData);
            }
            // Passes the bare handle, to which the item attaches a wrapper of its own.
            result = loader.Item()->Run(m_pScanner ? m_pScanner->GetHandle() : kNoScannerHandle);
        }
        // Comes after Run, as the item belongs to the loader.
        loader.Release();
    }
    if (m_pResult)
        *m_pResult = result;
}

// ---------------------------------------------------------------------------
// 61. A2 Light Path Adjustment

std::string* CA2LightPathAdjust_Test::GetName() { return new std::string(kLightPathTitle); }

QlnResult CA2LightPathAdjust_Test::Run(int scannerHandle)
{
    Log_Msg(kLightPathTitle, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    int32_t result = 0;
    CSidetrimCCD scanLine, mirrorCarriage;
    // Needs the attached handle, because the generation is asked of the scanner.
    const int window = LightPathWindow(scanner.GetGeneration());
    // Both objects share one result variable, one settings record and one results block, so a
    // later write by either replaces the earlier one.
    for (CSidetrimCCD* s : {&scanLine, &mirrorCarriage}) {
        s->m_pScanner = &scanner;
        s->m_ptrResultCode = &result;
        s->m_ptrLightPathSettings = static_cast<const qln::worker::A2LightPathParamRecord*>(m_pHostObject);
        s->m_ptrResults = LightPathResults(m_pHostData);
        s->m_ContScan.m_bCustomWindowId = true;
        s->m_ContScan.m_WindowId = window;
    }
    if (!ShowDialog(kLightPathTitle, [&] {
            CA2LightPathAdjust_Dialog dialog(scanLine, mirrorCarriage);
            dialog.DoModal();
        }))
        return NoWindow();
    return static_cast<QlnResult>(result);
}

// ---------------------------------------------------------------------------
// 71. A2 CIS Position Adjustment

std::string* CA2CISPositionAdjustmentTest::GetName() { return new std::string(kCisPositionTitle); }

QlnResult CA2CISPositionAdjustmentTest::Run(int scannerHandle)
{
    Log_Msg(kCisPositionTitle, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    int result = 0;
    const auto* settings = static_cast<const qln::worker::A2CISPositionParamRecord*>(m_pHostObject);
    auto* results = static_cast<CResults_A2CISPositionAdjustment*>(m_pHostData);
    // The callback returns nothing, so this flag carries the refusal out to Run.
    bool refused = false;
    const bool shown = ShowDialog(kCisPositionTitle, [&] {
        // Checked inside the callback so that the message, like the dialog, appears on the
        // application thread.
        if (settings == nullptr || results == nullptr) {
            // Nothing can be measured or recorded without the host's records.
            qln::op::Prompt prompt;
            prompt.caption = "A2 CIS Position Adjustment";
            prompt.text = "ERROR: No settings.";
            prompt.icon = qln::op::Icon::Error;
            (void)qln::op::Ask(prompt);
            refused = true;
            return;
        }
        // Declared before the dialog that refers to it, and so destroyed after it.
        CA2CISMeasurement measurement;
        measurement.m_pResult = &result;
        measurement.m_pSettings = settings;
        measurement.m_pResults = results;
        measurement.SetScanner(&scanner);
        CA2CISPositionAdjustmentDialog dialog(measurement);
        dialog.DoModal();
    });
    if (refused)
        return ToQlnResult(kNoSettingsError);
    if (!shown)
        return NoWindow();
    return static_cast<QlnResult>(result);
}

// ---------------------------------------------------------------------------
// 73. A2 CIS Focus Adjustment Wizard

std::string* CA2CISFocusAdjustmentWizardTest::GetName() { return new (std::nothrow) std::string(kCisFocusWizardTitle); }

QlnResult CA2CISFocusAdjustmentWizardTest::Run(int scannerHandle)
{
    Log_Msg(kCisFocusWizardTitle, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    int result = 0;
    // Stands in when the host gives no results record; the wizard can then still run, and the
    // values are dropped on return.
    CResults_A2CISPositionAdjustment ownResults;
    auto* results = static_cast<CResults_A2CISPositionAdjustment*>(m_pHostData);
    if (!ShowDialog(kCisFocusWizardTitle, [&] {
            CA2CISMeasurement measurement;
            measurement.m_pResult = &result;
            // Handed on even when null, whereas the position item refuses before it builds a
            // measurement.
            measurement.m_pSettings = static_cast<const qln::worker::A2CISPositionParamRecord*>(m_pHostObject);
            measurement.m_pResults = results ? results : &ownResults;
            measurement.SetScanner(&scanner);
            CA2CISFocusAdjustmentWizard wizard(measurement);
            wizard.DoModal();
        }))
        return NoWindow();
    return static_cast<QlnResult>(result);
}

// ---------------------------------------------------------------------------

CTestItemList* MakeSidetrimItems()
{
    // Ownership passes to the caller; nothing here keeps the pointer.
    auto* list = new CTestItemList;
    // An item that cannot be made leaves a null entry, as the hosts expect.
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CA2CalibrateFirstLine_Test));
    // A failed allocation still adds its entry, so the items after it keep their places in the
    // list.
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CA2CameraAjustmentCollection_Test));
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CA2LightPathAdjust_Test));
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CA2CISPositionAdjustmentTest));
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CA2CISFocusAdjustmentWizardTest));
    return list;
}

}  // namespace sidetrim
