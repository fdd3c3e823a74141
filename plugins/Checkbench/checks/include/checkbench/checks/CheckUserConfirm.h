// "70. Check User Confirm": up to ten statements of the calibration program,
// each with an OK and a Failed box; the dialog (resource 10515) is left only
// when every line has an answer, and the answers go to the host's record.
#pragma once
#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "checkbench/drawing/DrawControle.h"
#include "plugins/BaseTestItem.h"

class CScanner;
class CResults_CheckUserConfirm;
class QPushButton;
namespace qln::worker {
struct UserConfirmParamRecord;
}

namespace qln::controls {
class CBasicTestControl;
}

namespace qln::checkbench {

using qln::worker::UserConfirmParamRecord;

inline constexpr int kUserConfirmFailedError = 1147;

// The run's state: the host's two records (either may be null).
struct UserConfirmJob {
    const UserConfirmParamRecord* settings = nullptr;
    CResults_CheckUserConfirm* results = nullptr;
};

// The lines the host settings give, 0 ... 10 (a count out of range is cut).
int UserConfirmLineCount(const UserConfirmJob& job);

// The system colours of the button frames, the application palette's roles.
struct SystemColours {
    DrawColour buttonFace;
    DrawColour highlight;   // button highlight
    DrawColour shadow;      // button shadow
    DrawColour darkShadow;  // 3D dark shadow
    DrawColour light;       // 3D light
    DrawColour windowText;
    DrawColour grayText;
};
SystemColours CurrentSystemColours();

// A push button's frame of two edges each way, pressed or raised, with an
// optional centred text (grey when not enabled).
void DrawButtonFrame(CDrawSurface& surface, int x1, int y1, int x2, int y2, const char* text, bool pressed,
                     bool enabled);

class CDraw_CheckUserConfirm : public CDrawTaskBase {
public:
    static constexpr int kLines = 10;
    static constexpr int kTextX = 230;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kFailed = 0;
    static constexpr int32_t kNone = 2;

    struct Box {
        int left, top, right, bottom;
        bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    };

    explicit CDraw_CheckUserConfirm(const UserConfirmJob& job);
    ~CDraw_CheckUserConfirm() override;

    void Draw(CDrawSurface& surface) override;
    void OnLButtonUp(uint32_t flags, int x, int y) override;

    static Box OkBox(int line) { return {0, 60 * line, 100, 60 * line + 50}; }
    static Box FailedBox(int line) { return {110, 60 * line, 210, 60 * line + 50}; }

    std::array<int32_t, kLines> m_iSelection;
    std::string m_strMessage;

private:
    UserConfirmJob m_job;
    // The pens of the tick and cross symbols.
    std::unique_ptr<qln::controls::CBasicTestControl> m_pSymbolHost;
    CDrawSurface* m_pSurface = nullptr;
};

class CCheckUserConfirm_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 10515;
    static constexpr int kExitId = 2;
    static constexpr int kControlId = 8039;

    explicit CCheckUserConfirm_Dialog(const UserConfirmJob& job, QWidget* parent = nullptr);
    ~CCheckUserConfirm_Dialog() override;

    int DoModal();
    void OnInitDialog();
    // Recomputes the host's result; closes when every line has an answer.
    void OnExit();

    CDraw_CheckUserConfirm* DrawItem() { return m_pItem.get(); }
    CDrawControle& Control() { return *m_pControl; }

protected:
    void reject() override { OnExit(); }

private:
    UserConfirmJob m_job;
    std::unique_ptr<CDraw_CheckUserConfirm> m_pItem;
    CDrawControle* m_pControl = nullptr;
    QPushButton* m_pExit = nullptr;
};

class CCheckUserConfirm_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCheckUserConfirmItem();

}  // namespace qln::checkbench
