// The add-scanner wizard: the sheet over QWizard with its three start modes,
// the order in which pages join it, the scanner-library work it does for its
// pages (local scanners, a network scanner found again, the library closed
// for the whole program), the cancel question and the One-Touch reservation
// at the end. The pages' content is their own.
#pragma once

#include <QFont>
#include <QPointer>
#include <QWizard>
#include <QWizardPage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace qln::spanlar {

class CScannerDevice;
struct UsbCheckReport;
class CUsbInstallRun;
class ITrayWindow;
class CAddScannerWizard;

// Page ids in sheet order.
enum WizardPageId : int { kPageWelcome = 0, kPageConnection = 1, kPageSelection = 2, kPageSleep = 3, kPageCompletion = 4 };

// The wizard buttons a page offers.
enum WizardButtons : unsigned { kWizBack = 1u, kWizNext = 2u, kWizFinish = 4u };

class CWizardPageBase : public QWizardPage {
    Q_OBJECT
public:
    CWizardPageBase(CAddScannerWizard* sheet, int id, bool exterior, unsigned buttons);
    int Id() const { return m_id; }
    bool IsExterior() const { return m_exterior; }
    unsigned Buttons() const { return m_buttons; }
    CAddScannerWizard* Sheet() const { return m_sheet; }

    // Adds the page to the sheet or passes on to a later page's; the base
    // does nothing.
    virtual void AddToWizard() {}
    // True when the cancel may go through (the sleep page asks first).
    virtual bool OnQueryCancel();
    // The page became active: input typed meanwhile is dropped, the buttons
    // are set; pages add their own steps after these.
    virtual void OnSetActive();

    // Drops the mouse and key input still pending for the sheet.
    void FlushInput();
    // The side picture (bitmaps 197, 199, 268) at the design size times the
    // sheet's scale.
    void SetSidePicture(int designWidth, int designHeight, int bitmapId);
    // Qt shows focus cues on its own: nothing to post.
    void ShowKeyboardCues(QWidget* control) { (void)control; }
    QFont TitleFont() const;
    QFont CompletionFont() const;
    QLabel* Picture() const { return m_picture; }

protected:
    void initializePage() override;
    void AddSelf();

private:
    CAddScannerWizard* m_sheet;
    int m_id;
    bool m_exterior;
    unsigned m_buttons;
    QLabel* m_picture;
};

class CWizardPage1;
class CWizardPage2;
class CWizardPage3;
class CWizardPage4;
class CWizardPage10;

class CAddScannerWizard : public QWizard {
    Q_OBJECT
public:
    // `captionId` is a string of the program's table (37); `doNotRun` the
    // caller's flag that the welcome page's check box edits.
    CAddScannerWizard(int captionId, bool* doNotRun, QWidget* parent, int scannerNumber = 0);
    ~CAddScannerWizard() override;

    void CreatePages(bool* scannersChanged, bool localMode);

    void OpenScannerDevice(int scannerNumber);
    void CloseScannerDevice();
    void CloseAllScanners();
    void ListLocalScanners();
    bool FindNetworkScanner(const std::string& name, const std::string& ip, const std::string& serial);
    void ReserveVedEruruOnExit();
    // The library's display name of a scanner (at most `size` characters;
    // empty when it has none).
    static std::string ScannerDisplayName(int scannerNumber, int size);

    // Adds a page at its place in the sheet order (a page already there stays).
    void AddPage(CWizardPageBase* page);
    void RemovePage(CWizardPageBase* page);
    bool HasPage(int id) const;
    std::vector<int> PageOrder() const { return m_order; }
    int nextId() const override;

    CWizardPageBase* Page(int id) const;
    CScannerDevice* Device() const { return m_device.get(); }
    bool LocalMode() const { return m_localMode; }
    int ScannerNumber() const { return m_scannerNumber; }
    bool* DoNotRun() const { return m_doNotRun; }
    bool* ScannersChanged() const { return m_scannersChanged; }
    void SetScannersChanged(bool changed) {
        if (m_scannersChanged)
            *m_scannersChanged = changed;
    }
    const std::string& DisplayName() const { return m_displayName; }
    void SetDisplayName(std::string name) { m_displayName = std::move(name); }
    const std::vector<std::string>& LocalScannerNames() const { return m_localNames; }
    bool InstalledWithoutConnection() const { return m_installedWithoutConnection; }
    void SetInstalledWithoutConnection(bool v) { m_installedWithoutConnection = v; }
    // The report of the last FindNetworkScanner ("ScannerList:\n" ...).
    const std::string& LastReport() const { return m_report; }
    double Scale() const { return m_scale; }
    void SetScale(double scale) { m_scale = scale; }
    QString Caption() const { return m_caption; }

    // What the sheet needs from the rest of the program: the window the
    // One-Touch reservation reports to, the reader that must let go of its
    // handles before the library is closed, whether the sleep page joins.
    void SetTrayWindow(ITrayWindow* window) { m_window = window; }
    void SetReaderPause(std::function<void()> pause) { m_pauseReader = std::move(pause); }
    void SetSleepPageRule(std::function<bool(CScannerDevice*)> rule) { m_sleepRule = std::move(rule); }
    // The USB installation check the welcome page runs (null: the system's).
    void SetUsbCheck(std::function<struct UsbCheckReport()> check) { m_usbCheck = std::move(check); }
    const std::function<struct UsbCheckReport()>& UsbCheck() const { return m_usbCheck; }
    bool SleepPageJoins();
    // How often CloseAllScanners calls scanCloseLib at most.
    static constexpr int kCloseLibMax = 64;
    static constexpr int kCloseScannerMax = 10;

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class CWizardPageBase;
    bool m_dropInput = false;
    QString m_caption;
    bool* m_doNotRun;
    bool* m_scannersChanged = nullptr;
    int m_scannerNumber;
    bool m_localMode = false;
    std::string m_displayName = "-";
    std::vector<std::string> m_localNames;
    std::unique_ptr<CScannerDevice> m_device;
    bool m_installedWithoutConnection = false;
    std::vector<int> m_order;
    std::vector<CWizardPageBase*> m_pages;  // by id, owned through Qt once added, else here
    std::string m_report;
    double m_scale = 1.0;
    ITrayWindow* m_window = nullptr;
    std::function<void()> m_pauseReader;
    std::function<bool(CScannerDevice*)> m_sleepRule;
    std::function<struct UsbCheckReport()> m_usbCheck;
    bool m_libraryOpened = false;
};

// The starting code of the wizard: busy and free around it with the own
// marker pair; after a run that changed scanners the tray window rebuilds its
// list (quietly) and the reader goes on. True when scanners were changed.
class CTrayDlg;
bool RunAddScannerWizard(CTrayDlg& window, bool localMode, int scannerNumber);
// The sheet alone (the reader is paused before the library closes);
// doNotRun is the welcome page's check box. True when scanners were changed.
// The caller posts busy and free itself and lets the reader go on after it
// (ResumeReaderAfterWizard).
bool RunAddScannerWizardSheet(CTrayDlg& window, bool localMode, int scannerNumber, bool* doNotRun);
void ResumeReaderAfterWizard(CTrayDlg& window);

}  // namespace qln::spanlar

// The pages, for everyone who builds or drives the sheet.
#include "spanlar/windows/WizardPages.h"
