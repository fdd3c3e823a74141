#include "manager_internal.h"
#include "pipeline/manager/sws_manager.h"

void CSWS_Manager::InitLineMask() {}
void CSWS_Manager::ReinitLineMask() {}
void CSWS_Manager::CalcLineMaskAllRealPixels() {}
void CSWS_Manager::CalcLineMaskStitchedUnstitched() {}
void CSWS_Manager::AllocatePerCameraArrays(int nrCameras) {
    if (m_pControlRAMBytesPerCamera.empty() && nrCameras > 0) {
        m_pControlRAMBytesPerCamera.assign(static_cast<size_t>(nrCameras), 0);
        m_pBytesPerCamera.assign(static_cast<size_t>(nrCameras), 0);
    }
}
void CSWS_Manager::CalcControlRAMBuffer(int, int*, int*, unsigned char*, int, bool, bool, bool, int, int, int,
                                        unsigned char*) {}
void CSWS_Manager::CorrectControlRAMForPadding(unsigned char*, int, bool, int) {}
void CSWS_Manager::CorrectControlRAMForLostPixels(unsigned char*, int, bool) {}
void CSWS_Manager::LogBurstReport() {}
int* CSWS_Manager::GetBytesPerCamera(int, int* count) {
    if (count)
        *count = m_NrCameras;
    return m_pBytesPerCamera.empty() ? nullptr : m_pBytesPerCamera.data();
}
int CSWS_Manager::PixelSelection(int, int, int) { return 0; }
void CSWS_Manager::SelectPatchPixels() {}
void CSWS_Manager::CountPaddingPixels() {}
void CSWS_Manager::ReportRequestedPixels(int, int) {}
void CSWS_Manager::ClipAgainstOtherAreas(int, int*, int*, bool*) {}
