// A stand-in for the companion programs the window starts: it writes its
// arguments, one a line, and its process id to "<name>.args" in the folder
// $QLN_COMPANION_RECORDS and runs for the milliseconds "<name>.ms" there
// holds (300 when missing).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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
