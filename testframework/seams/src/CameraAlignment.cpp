#include "seams/CameraAlignment.h"

#include <string>

#include "Sharedstate/Logger.h"

namespace {

void Missing(const char* operation)
{
    Log_Msg(std::string("Three-camera analysis: ") + operation + " is not available in this build");
}

}  // namespace

void InitCameraLayout(C3X_Layout& layout, CScanner&)
{
    for (int32_t& value : layout.m_iValue)
        value = -1;
    Missing("InitCameraLayout");
}

CLiveGainOffset_Data* CLiveGainOffset::GetModeData(CContScan&)
{
    Missing("CLiveGainOffset::GetModeData");
    return nullptr;
}

void CLiveGainOffset::LogState() { Missing("CLiveGainOffset::LogState"); }

void C3X::ApplyModelSettings(int) { Missing("C3X::ApplyModelSettings"); }

QlnResult C3X::DoLiveGainOffset(CContScan&)
{
    Missing("C3X::DoLiveGainOffset");
    return qln::errors::kEFail;
}

bool C3X::GetLiveGainOffsetResult(CContScan&) { return false; }

int C3X_KPlate::Find_Position(C3X&, CContScan&, int, int)
{
    Missing("C3X_KPlate::Find_Position");
    return kNotFound;
}

int C3X_KPlate::Find_Lines(C3X&, CContScan&, int, int, int)
{
    Missing("C3X_KPlate::Find_Lines");
    return kNotFound;
}

void C3X_KPlate::Find_WhitePatchIntensity(C3X&, CContScan&) { Missing("C3X_KPlate::Find_WhitePatchIntensity"); }

QlnResult C3X_KPlate::CheckPatchValues(C3X&, CScanner&)
{
    Missing("C3X_KPlate::CheckPatchValues");
    return qln::errors::kEFail;
}

QlnResult C3X_KPlate::Save_StartStop(C3X&, CContScan&)
{
    Missing("C3X_KPlate::Save_StartStop");
    return qln::errors::kEFail;
}

void C3X_KPlate::CorrectImagePixelStartStop(C3X&, CScanner&) { Missing("C3X_KPlate::CorrectImagePixelStartStop"); }

void C3X_KPlate::CheckStartStop(C3X&, CScanner&) { Missing("C3X_KPlate::CheckStartStop"); }
