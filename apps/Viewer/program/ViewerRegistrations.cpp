// The viewers of this build, each registering the kinds of file it shows and
// the main dialog's buttons it serves. A kind without a runner leaves the
// main dialog open with the file pending.
#include "ViewerApp.h"

#include "viewer/dialogs/CheckCameraDlg.h"
#include "viewer/dialogs/A2CcdResultDlgs.h"
#include "viewer/dialogs/LpfDlg.h"
#include "viewer/dialogs/NoiseCheckDlg.h"
#include "viewer/dialogs/StarTestDlg.h"
#include "viewer/dialogs/TonalResolutionDlg.h"
#include "viewer/dialogs/OscilloscopeDlg.h"
#include "viewer/dialogs/NoiseTestDlg.h"
#include "viewer/dialogs/ViewLpfDlg.h"
#include "viewer/dialogs/ViewStitchDlg.h"

namespace qln::viewer {

void RegisterBuiltViewers(ViewerRegistry& registry) {
    RegisterViewLpfDialog(registry);
    RegisterLpfDialog(registry);
    RegisterViewStitchDialog(registry);
    RegisterCheckCameraDialog(registry);
    RegisterNoiseCheckDialog(registry);
    RegisterStarTestDialog(registry);
    RegisterTonalResolutionDialog(registry);
    RegisterOscilloscopeDialog(registry);
    RegisterNoiseTestDialog(registry);
    RegisterA2CcdResultDialogs(registry);
}

}  // namespace qln::viewer
