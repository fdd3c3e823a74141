// The property page of the scanning application's windows: a plain widget
// with the page overrides the tray window calls. The sheet (CTrayDlg) makes
// a page's controls on its first activation ("has a window").
#pragma once

#include <QString>
#include <QWidget>

namespace qln::spanlar {

class CTrayDlg;

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(const QString& caption, QWidget* parent = nullptr);

    // The page's controls are made: once, before its first activation.
    virtual bool OnInitDialog() { return true; }
    // The page becomes the active page; false keeps the previous one.
    virtual bool OnSetActive() { return true; }
    // The page is left; false keeps it active.
    virtual bool OnKillActive() { return true; }
    // OK or Apply; false refuses (the window stays open). The base accepts
    // and clears the modified mark.
    virtual bool OnApply();
    // Cancel: the changes are dropped.
    virtual void OnCancel();

    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }
    // Made (OnInitDialog has run).
    bool HasWindow() const { return m_created; }
    // Created and shown as the sheet's current page.
    bool IsPageVisible() const { return m_created && isVisible(); }
    // Runs OnInitDialog the first time.
    void EnsureCreated();

    QString Caption() const { return m_caption; }
    void SetTrayWindow(CTrayDlg* tray) { m_tray = tray; }
    CTrayDlg* TrayWindow() const { return m_tray; }
    void SetOemType(int oemType) { m_oemType = oemType; }
    int OemType() const { return m_oemType; }

signals:
    void modifiedChanged(bool modified);

private:
    QString m_caption;
    CTrayDlg* m_tray = nullptr;
    int m_oemType = 0;
    bool m_modified = false;
    bool m_created = false;
};

}  // namespace qln::spanlar
