/*
 * Base for dialog pages whose controls are built on first need by EnsureCreated and whose modified
 * state is signalled only when it changes.
 */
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
    // Set before the call, so a nested EnsureCreated does not build the page twice.
    m_created = true;
    OnInitDialog();
}

}  // namespace qln::spanlar
