// The help window and the release note window: local HTML files of the
// installation in a browser without a context menu.
#pragma once

#include <QDialog>
#include <QTextBrowser>

#include <string>

class QPushButton;

namespace qln::spanlar {

// The program's data folder with a trailing "/": beside the program when
// its pages lie there (the build tree), else the installed data folder.
std::string ProgramDataFolder();
// The data folder + "Help/SpanlarHelp.htm"; empty when that file is missing.
std::string GetHelpFilePath();

// The embedded browser: its context menu is swallowed.
class CContextMenuFreeHtmlDialog : public QTextBrowser {
    Q_OBJECT
public:
    explicit CContextMenuFreeHtmlDialog(QWidget* parent = nullptr);
    // Shows the local file with its anchor ("#Timer"); a missing file shows
    // a short page that says so.
    void NavigateTo(const std::string& pathAndTopic);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
// The release note's twin of the same class.
using CContextMenuFreeHtmlDialog1 = CContextMenuFreeHtmlDialog;

class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget* parent, std::string helpFile = {});
    void SetTopic(const std::string& topic);
    void Navigate();
    const std::string& Topic() const { return m_topic; }
    const std::string& HelpFilePath() const { return m_helpFile; }
    CContextMenuFreeHtmlDialog* Browser() const { return m_html; }
    // The position the window takes at its first showing.
    QPoint FirstPosition() const { return m_firstPos; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CContextMenuFreeHtmlDialog* m_html = nullptr;
    std::string m_topic;
    std::string m_helpFile;
    QPoint m_firstPos;
    bool m_placed = false;
};

class CReleaseNoteDialog : public QDialog {
    Q_OBJECT
public:
    // dataFolder empty: ProgramDataFolder().
    explicit CReleaseNoteDialog(QWidget* parent, std::string dataFolder = {});
    CContextMenuFreeHtmlDialog1* Browser() const { return m_html; }

private:
    CContextMenuFreeHtmlDialog1* m_html = nullptr;
};

}  // namespace qln::spanlar
