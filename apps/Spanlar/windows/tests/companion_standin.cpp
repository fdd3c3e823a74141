// A stand-in for the companion programs the window starts: it writes its
// arguments, one a line, and its process id to "<name>.args" in the folder
// $QLN_COMPANION_RECORDS and runs for the milliseconds "<name>.ms" there
// holds (300 when missing). With "<name>.answers" there it takes the
// single-instance guard in the user's runtime folder under the instance name
// that file holds (its own name when empty), as a program with a window
// does, and answers the requests to come forward while it runs (a line each
// to "<name>.activations"); without it, it has no window to bring forward
// and answers nothing.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "frontend/single_instance.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
    const char* dir = std::getenv("QLN_COMPANION_RECORDS");
    if (!dir)
        return 2;
    std::string name = argv[0];
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    const std::string base = std::string(dir) + "/" + name;
    int ms = 300;
    if (std::ifstream in(base + ".ms"); in)
        in >> ms;
    // Up before the arguments are written, so that whoever sees them finds
    // it answering.
    std::unique_ptr<qln::frontend::SingleInstanceGuard> guard;
    if (std::ifstream answers(base + ".answers"); answers) {
        std::string instance;
        std::getline(answers, instance);
        guard = std::make_unique<qln::frontend::SingleInstanceGuard>(
            plat::RuntimeFolder(), instance.empty() ? name : instance,
            [base] { std::ofstream(base + ".activations", std::ios::app) << ::getpid() << "\n"; });
        if (!guard->CreateMessageWindow() || guard->IsAnotherInstanceRunning())
            return 3;
    }
    {
        std::ofstream out(base + ".args.tmp");
        out << "pid " << ::getpid() << "\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
    }
    std::rename((base + ".args.tmp").c_str(), (base + ".args").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
