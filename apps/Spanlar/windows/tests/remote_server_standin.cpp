// A stand-in for the remote scan server the Network page starts: copied in
// as "SpanlarRemote", it takes the single-instance guard in the user's
// runtime folder as the server does, writes its process id and arguments to
// "SpanlarRemote.args" in $QLN_COMPANION_RECORDS and runs until it is asked
// to quit (or 60 s have passed); each quit request appends a line to
// "SpanlarRemote.quits". With "SpanlarRemote.stubborn" in that
// folder it answers the quit request but goes on running. A second start
// hands over, appends a line to "SpanlarRemote.handovers" and ends.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frontend/single_instance.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
    const char* dir = std::getenv("QLN_COMPANION_RECORDS");
    if (!dir)
        return 2;
    const std::string base = std::string(dir) + "/SpanlarRemote";
    std::atomic<bool> quit{false};
    qln::frontend::SingleInstanceGuard guard(plat::RuntimeFolder(), "SpanlarRemote");
    if (!guard.CreateMessageWindow())
        return 3;
    if (guard.IsAnotherInstanceRunning()) {
        std::ofstream(base + ".handovers", std::ios::app) << ::getpid() << "\n";
        return 0;
    }
    const bool stubborn = std::filesystem::exists(base + ".stubborn");
    guard.SetQuit([&quit, stubborn, base] {
        std::ofstream(base + ".quits", std::ios::app) << ::getpid() << "\n";
        if (!stubborn)
            quit = true;
    });
    {
        std::ofstream out(base + ".args.tmp");
        out << "pid " << ::getpid() << "\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
    }
    std::rename((base + ".args.tmp").c_str(), (base + ".args").c_str());
    for (int i = 0; i < 6000 && !quit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
