// Dialog 102 of the language selector: the sorted list of language packs and
// the Ok and Cancel picture buttons.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QString>

#include <filesystem>
#include <memory>

#include "qlnlanguage/LanguageSelector.h"

class QListWidget;

namespace qln::language {

// A push button drawn from three pictures of the program's resources:
// "<name>U" up, "<name>D" down, "<name>X" disabled. The caption is its
// accessible text only.
class CBitmapButton final : public QAbstractButton {
public:
    CBitmapButton(const QString& caption, const QString& resourceName, QWidget* parent);
    QSize sizeHint() const override;
    // The resource drawn in the button's present state.
    QString CurrentResource() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_resource;
};

class CLanguageDlg final : public QDialog {
public:
    enum { IDD = 102, IDC_LIST = 1001 };

    explicit CLanguageDlg(LanguageOptions options, QWidget* parent = nullptr);
    ~CLanguageDlg() override;

    // Owner, centre, title, paths, buttons, the list, and the language of the
    // command line applied at once (which closes the dialog: Applied()).
    void OnInitDialog(const std::filesystem::path& programFile, const std::filesystem::path& defaultRoot);
    void OnOK();
    void ApplyLanguage(const QString& text);
    bool Applied() const { return m_applied; }

    LanguageSelector& Selector() { return m_selector; }
    QListWidget* List() const { return m_list; }
    CBitmapButton* OkButton() const { return m_ok; }
    CBitmapButton* CancelButton() const { return m_cancel; }

private:
    void SetupLanguageList();
    void SetOwner(int64_t owner);

    LanguageSelector m_selector;
    QListWidget* m_list = nullptr;
    CBitmapButton* m_ok = nullptr;
    CBitmapButton* m_cancel = nullptr;
    QString m_selected;
    bool m_applied = false;
};

}  // namespace qln::language
