// Fuzz target: the registry store file, as a user or a broken installer may
// leave it. The input becomes HKLM.reg; the target walks every key, reads the
// values it can name, then writes one value and reads everything back: a
// write keeps every key and value it did not touch, and a damaged file is
// refused and left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/winerror.h"

namespace reg = plat::registry;

namespace {

constexpr size_t kMaxKeys = 256;
constexpr int kMaxDepth = 12;

struct KeyShot {
    std::vector<std::string> children;                                       // in order
    std::map<std::string, std::pair<uint32_t, std::string>> values;          // name -> (type, bytes)
};
using Snapshot = std::map<std::string, KeyShot>;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Value names the walk asks for: a few fixed ones and the quoted names at the
// start of the file's lines (without escapes; enough to reach most values).
std::vector<std::string> CandidateNames(const std::string& text) {
    std::vector<std::string> names = {"", "Path", "n"};
    size_t pos = 0;
    while (pos < text.size() && names.size() < 32) {
        if (text[pos] == '"') {
            const size_t end = text.find_first_of("\"\\\n", pos + 1);
            if (end != std::string::npos && text[end] == '"')
                names.push_back(text.substr(pos + 1, end - pos - 1));
        }
        pos = text.find('\n', pos);
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    return names;
}

void Walk(const std::string& path, int depth, const std::vector<std::string>& names, Snapshot& shot) {
    if (shot.size() >= kMaxKeys || depth > kMaxDepth)
        return;
    if (reg::OpenKey(reg::Root::LocalMachine, path, 0) != plat::kErrorSuccess)
        std::abort();  // every key the enumeration names can be opened
    KeyShot& k = shot[Lower(path)];
    for (const std::string& name : names) {
        uint32_t type = 0, size = 0;
        long rc = reg::QueryValue(reg::Root::LocalMachine, path, 0, name, &type, nullptr, &size);
        if (rc == plat::kErrorFileNotFound)
            continue;
        if (rc != plat::kErrorSuccess)
            std::abort();
        std::string bytes(size, '\0');
        uint32_t got = size;
        rc = reg::QueryValue(reg::Root::LocalMachine, path, 0, name, &type, bytes.data(), &got);
        if (rc != plat::kErrorSuccess || got != size)
            std::abort();
        k.values[Lower(name)] = {type, bytes};
    }
    for (uint32_t i = 0; shot.size() < kMaxKeys; ++i) {
        std::string leaf;
        const long rc = reg::EnumSubKey(reg::Root::LocalMachine, path, 0, i, leaf, 4096);
        if (rc == plat::kErrorNoMoreItems)
            break;
        if (rc != plat::kErrorSuccess || leaf.empty())
            std::abort();
        k.children.push_back(Lower(leaf));
        Walk(path.empty() ? leaf : path + "\\" + leaf, depth + 1, names, shot);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::testing::FuzzScratch::Root();
    const std::string file = reg::StoreFile(reg::Root::LocalMachine);
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A new file every time (as every writer makes one), so no cached version
    // of an earlier input is taken.
    if (!plat::CreateFolderChain(file.substr(0, file.rfind('/'))) || !plat::WriteFileAtomic(file, text))
        std::abort();

    const std::vector<std::string> names = CandidateNames(text);
    Snapshot before;
    Walk("", 0, names, before);

    const long rc = reg::SetDword(reg::Root::LocalMachine, "Fuzz\\Probe", 0, "n", 0x2A);
    if (rc == plat::kErrorBadFormat) {
        // Damaged: nothing was readable and nothing was written.
        if (before.size() != 1 || !before.begin()->second.values.empty() || !before.begin()->second.children.empty())
            std::abort();
        if (ReadFile(file) != text)
            std::abort();
        return 0;
    }
    if (rc != plat::kErrorSuccess)
        std::abort();

    uint32_t type = 0, value = 0, got = sizeof value;
    if (reg::QueryValue(reg::Root::LocalMachine, "Fuzz\\Probe", 0, "n", &type, &value, &got) != plat::kErrorSuccess ||
        type != reg::kRegDword || got != 4 || value != 0x2A)
        std::abort();

    if (before.size() >= kMaxKeys)
        return 0;  // the walk was cut: the comparison below would not be fair
    Snapshot after;
    Walk("", 0, names, after);
    for (const auto& [path, k] : before) {
        const auto it = after.find(path);
        if (it == after.end())
            std::abort();  // a key was lost
        const KeyShot& now = it->second;
        // Children keep their order; only the new key may follow them.
        if (now.children.size() < k.children.size())
            std::abort();
        for (size_t i = 0; i < k.children.size(); ++i)
            if (now.children[i] != k.children[i])
                std::abort();
        for (const auto& [name, v] : k.values) {
            if (path == "fuzz\\probe" && name == "n")
                continue;
            const auto vit = now.values.find(name);
            if (vit == now.values.end() || vit->second != v)
                std::abort();  // a value was lost or changed
        }
    }
    return 0;
}
