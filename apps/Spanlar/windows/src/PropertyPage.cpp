#include "spanlar/windows/PropertyPage.h"

#include "spanlar/windows/TrayPages.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {

CPropertyPage::CPropertyPage(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {}

bool CPropertyPage::OnApply() {
    SetModified(false);
    return true;
}

void CPropertyPage::OnCancel() { SetModified(false); }

void CPropertyPage::SetModified(bool modified) {
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void CPropertyPage::EnsureCreated() {
    if (m_created)
        return;
    m_created = true;
    OnInitDialog();
}

CTrayPage3::CTrayPage3() : CTrayPageBase(QStringLiteral("One-Touch"), 170) { SetTimerId(2828); }
CTrayPage4::CTrayPage4() : CTrayPageBase(QStringLiteral("Info"), 177) { SetTimerId(7655); }
CTrayPage5::CTrayPage5() : CTrayPageBase(QStringLiteral("Network"), 185) { SetTimerId(6543); }

void CTrayPage3::ReloadAssignments() {
    if (TrayWindow())
        TrayWindow()->LoadVedEruruApplications();
}

void CTrayPage3::SetApplicationList(bool reset, const std::string& title) {
    if (reset)
        m_applications.assign(1, "<None>");
    else
        m_applications.push_back(title);
}

int CTrayPage3::ChosenEntry(int buttonType) const {
    if (buttonType < 1 || buttonType > 4)
        return 0;
    const int entry = m_chosen[buttonType];
    return entry > 0 && entry < static_cast<int>(m_applications.size()) ? entry : 0;
}

void CTrayPage3::SetChosenEntry(int buttonType, int entry) {
    if (buttonType >= 1 && buttonType <= 4)
        m_chosen[buttonType] = entry;
}

}  // namespace qln::spanlar
