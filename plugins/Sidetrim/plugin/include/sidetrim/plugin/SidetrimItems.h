// The five items of the A2 adjustment plug-in, in the order the plug-in
// offers them, and the collection dialog that runs an item of the camera
// adjustment plug-in or of this one by its title. Each run attaches a
// scanner wrapper to the host's open handle, builds its working objects and
// its dialog on the host's application thread and destroys them before it
// returns.
#pragma once
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

class CScanner;

namespace sidetrim {

inline constexpr char kCalibrateFirstLineTitle[] = "58. Calibrate First Line";
inline constexpr char kCollectionTitle[] = "60. A2 Camera Adjustment Collection";
inline constexpr char kLightPathTitle[] = "61. A2 Light Path Adjustment";
inline constexpr char kCisPositionTitle[] = "71. A2 CIS Position Adjustment";
inline constexpr char kCisFocusWizardTitle[] = "73. A2 CIS Focus Adjustment Wizard";

// The item of the camera adjustment plug-in the collection runs, and the
// files it loads both items from (plain names of the program folder).
inline constexpr char kCameraAdjustmentTitle[] = "9. Camera Adjustment";
inline constexpr char kOptotuneFile[] = "Optotune.dll";
inline constexpr char kSidetrimFile[] = "Sidetrim.dll";

// The light path windows of the live scan: older scanners (generation 9 and
// before) and newer ones.
inline constexpr int kOlderLightPathWindow = 0xE1, kNewerLightPathWindow = 0xE0;
int LightPathWindow(int generation);

class CA2CalibrateFirstLine_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

class CA2CameraAjustmentCollection_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

class CA2LightPathAdjust_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

class CA2CISPositionAdjustmentTest : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

class CA2CISFocusAdjustmentWizardTest : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

// A new list of the five items, in order (the plug-in's export).
CTestItemList* MakeSidetrimItems();

// "A2 Camera Adjustment Collection" (template 10004): "Test 9" and
// "A2 Light Path Adjust" run their item with the collection item's host
// objects on the collection's scanner; the dialog stays open after a run.
class CA2CameraAjustmentCollection_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 10004;
    static constexpr int kOk = 1, kExit = 2, kTest9 = 10034, kLightPath = 10035;

    CA2CameraAjustmentCollection_Dialog(void* hostObject, void* hostData, CScanner* scanner, QlnResult* result,
                                        QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    void OnTest9();
    void OnLightPath();
    // Loads `file` (a plain name of the program folder), picks the item of
    // `title`, hands it the host objects and runs it; the loader's or the
    // item's result goes into the run's result variable.
    void RunItem(const std::string& file, const std::string& title);

private:
    void* m_pHostObject;
    void* m_pHostData;
    CScanner* m_pScanner;
    QlnResult* m_pResult;
};

}  // namespace sidetrim
