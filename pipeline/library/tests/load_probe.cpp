// A program that is linked with the pipeline library and does nothing else:
// the library's load and unload work runs around main. With "parts" it uses
// the scanner data model and a model configuration from the library and
// prints the configuration's worker thread count.
#include <cstdio>
#include <cstring>

#include "data/im_par.h"
#include "data/scanner_data.h"
#include "models/conf_mgr.h"
#include "pipeline/base/host.h"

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
    return OpenPipralLib() ? 0 : 1;
}
