// A program that is linked with the pipeline library and does nothing else:
// the library's load and unload work runs around main. With "parts" it uses
// the scanner data model and a model configuration from the library and
// prints the configuration's worker thread count; with "facade" it opens a
// pipeline through the installed library object.
#include <cstdio>
#include <cstring>

#include "data/im_par.h"
#include "data/scanner_data.h"
#include "models/conf_mgr.h"
#include "pipeline/base/host.h"
#include "pipeline/pipral.h"

namespace {
class CWorkerCount : public pipral::CConfMgr {
public:
    int Workers() const { return m_WorkerThreads; }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "parts") == 0) {
        pipral::CScannerData data;
        data.SetNrModes(1);
        data.AddMode(0, 600, 1);
        data.SetNrCam(2);
        pipral::CImPar par;
        par.SetNrCam(data.GetNrCam());
        std::printf("cameras %d workers %d\n", par.GetNrCam(), CWorkerCount().Workers());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "facade") == 0) {
        // The scanner library's way in: the installed library object.
        IPipralLibrary* lib = PipralLibrary();
        if (!lib)
            return 2;
        CPipral* pipe = lib->CreatePipral(nullptr, 1, 5, nullptr, nullptr, eRegular, 1 << 20, nullptr, false);
        pipe->SetSetWindowSizes(36, 80);
        int minimum = 0, maximum = 0;
        pipe->GetSetWindowSizes(minimum, maximum);
        std::printf("window sizes %d %d idle %d\n", minimum, maximum, pipe->IsIdle() ? 1 : 0);
        delete pipe;
        return 0;
    }
    return OpenPipralLib() ? 0 : 1;
}
