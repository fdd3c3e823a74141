#include "manager_internal.h"
#include "pipeline/manager/set_window_parms.h"
#include "pipeline/manager/sws_manager.h"

int CSWS_Manager::SetWindowBuffer(unsigned char*, int) { return kSetWindowRefused; }
void CSWS_Manager::SetBWPointBuffer(const unsigned char*, int) {}
bool CSWS_Manager::CheckScanParametersWithScanner() { return true; }
void CSWS_Manager::ChooseModeForDpiX(int) {}
int CSWS_Manager::CheckWidthAndResolutionLimits(int, int, int) { return 0; }
int CSWS_Manager::CheckImageCompositionAndBitMode(int, int) { return 0; }
int CSWS_Manager::ChooseBitDepth(int, int, int*) { return 0; }
