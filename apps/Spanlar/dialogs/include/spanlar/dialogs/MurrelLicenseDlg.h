// Dialog 255, "tovarine - End User Terms Of Use": the cloud service's terms
// from "tovarine.txt" in the program's data folder, and the user's consent.
// OK answers Accepted only while "I accept the terms of use" is selected;
// every opening starts from "I do not accept the terms of use".
#pragma once

#include <QDialog>

#include <cstddef>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace qln::spanlar {

inline constexpr char kTermsCaption[] = "tovarine - End User Terms Of Use";
inline constexpr char kTermsPrompt[] = "Please accept the terms of use to enable tovarine:";
inline constexpr char kTermsRefuse[] = "I do not accept the terms of use";
inline constexpr char kTermsAccept[] = "I accept the terms of use";
inline constexpr char kTermsMissing[] = "Sorry, unable to load license agreement";
inline constexpr char kTermsFileName[] = "tovarine.txt";
// A larger file is not read into memory: it counts as one that cannot be.
inline constexpr std::size_t kTermsFileMax = 4u * 1024u * 1024u;
inline constexpr int kTermsMinimumSize = 200;

// The folder of the terms with a trailing "/": beside the program when the
// file lies there (the build tree), else the installed data folder.
std::string TermsDataFolder();
// The file's bytes up to the first zero byte (the text the view shows);
// false when it is missing, empty, above kTermsFileMax or cannot be read.
bool LoadTermsText(const std::string& path, std::string* text);

class CMurrelLicenseDlg : public QDialog {
    Q_OBJECT
public:
    // dataFolder: where "tovarine.txt" lies (empty: TermsDataFolder()).
    explicit CMurrelLicenseDlg(QWidget* parent = nullptr, std::string dataFolder = {});

    void accept() override;

    QTextEdit* TermsView() const { return m_terms; }
    QRadioButton* RefuseButton() const { return m_refuse; }
    QRadioButton* AcceptButton() const { return m_accept; }
    QPushButton* OkButton() const { return m_ok; }
    bool TermsLoaded() const { return m_loaded; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadTerms();

    std::string m_folder;
    QLabel* m_prompt;
    QTextEdit* m_terms;
    QRadioButton* m_refuse;
    QRadioButton* m_accept;
    QPushButton* m_ok;
    bool m_shown = false;
    bool m_loaded = false;
};

// The consent the settings dialog asks before the cloud service is switched
// on: true when the user accepted the terms.
bool AskCloudTerms(QWidget* parent);

}  // namespace qln::spanlar
