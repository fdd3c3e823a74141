// The pipeline library as the scanner library sees it (IPipralLibrary of
// "pipeline/pipral.h"): the library-level functions, and CreatePipral giving
// a pipral::CPipral behind the scanner library's CPipral interface.
#pragma once
#include "pipeline/pipral.h"

namespace pipral {

class CPipral;

// The library object; installed with SetPipralLibrary when libPipralLib.so is
// loaded.
IPipralLibrary& ThePipralLibrary();
void InstallPipralLibrary();

// The facade behind a pipeline that CreatePipral made; null for any other.
pipral::CPipral* FacadeOf(::CPipral* pipeline);

}  // namespace pipral
