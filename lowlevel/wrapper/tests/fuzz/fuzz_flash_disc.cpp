// Fuzz target: a flash file on disc, as a crash, a full disc or a hand edit may
// leave it. Input: one byte choosing the operation and the entry, the rest is
// the file. The target reads the entries it can name, then rewrites, appends to
// or removes one entry and reads everything back: the changed entry holds what
// was written, every other entry reads as before.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/folders.h"
#include "wrapper/flash_disc.h"

using namespace qln::lowlevel;

namespace {

constexpr size_t kMaxNames = 24;

struct EntryShot {
    int sizeResult = 0;
    uint32_t size = 0;
    int readResult = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const EntryShot&) const = default;
};

// Names to look at: the fixed ones and every run of non-blank bytes that
// starts the file or follows a line end and is followed by a blank.
std::vector<std::string> CandidateNames(const std::string& text) {
    std::vector<std::string> names = {"TIMESTAMP", "eLPF", "eRest", "eSF"};
    for (size_t pos = 0; pos < text.size() && names.size() < kMaxNames;) {
        size_t end = pos;
        while (end < text.size() && end - pos <= kFlashEntryNameMax && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > pos && end < text.size() && text[end] == ' ' && end - pos <= kFlashEntryNameMax)
            names.push_back(text.substr(pos, end - pos));
        const size_t next = text.find("\r\n", pos);
        if (next == std::string::npos)
            break;
        pos = next + 2;
    }
    return names;
}

// Reads at most `room` bytes of the entry (a header may claim far more than
// the file holds).
EntryShot Read(CFlashDisc& disc, const std::string& name, uint32_t room) {
    EntryShot e;
    e.sizeResult = disc.GetSFSize(name, e.size);
    const uint32_t want = std::min(e.size, room);
    e.bytes.resize(want);
    int read = 0;
    e.readResult = disc.ReadSFPart(name, e.bytes.data(), 0, static_cast<int>(want), read);
    if (read < 0 || static_cast<uint32_t>(read) > want)
        std::abort();
    e.bytes.resize(static_cast<size_t>(read));
    return e;
}

std::map<std::string, EntryShot> ReadAll(CFlashDisc& disc, const std::vector<std::string>& names, uint32_t room) {
    std::map<std::string, EntryShot> out;
    for (const std::string& n : names)
        out[n] = Read(disc, n, room);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string file = plat::testing::FuzzScratch::File("flash_SN1_0_0_0.txt");
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!plat::WriteFileAtomic(file, text))
        std::abort();
    CFlashDisc disc;
    disc.SetPath(file);
    disc.SetLogTarget([](const std::string& line) {
        if (line.size() > 249)
            std::abort();  // log lines are cut to their buffer
    });

    const std::vector<std::string> names = CandidateNames(text);
    const uint32_t room = static_cast<uint32_t>(text.size() + 64);
    const std::map<std::string, EntryShot> before = ReadAll(disc, names, room);
    uint8_t stamp[32];
    int stampRead = 0;
    if (disc.ReadTimestamp(stamp, sizeof stamp, stampRead) == 0 &&
        (stampRead < 0 || stampRead >= static_cast<int>(sizeof stamp) || stamp[stampRead] != 0))
        std::abort();

    const std::string target = names[(data[0] >> 2) % names.size()];
    const EntryShot old = before.at(target);
    static const uint8_t kNew[] = {'n', 'e', 'w', 0, 1, 2, '\r', '\n', 'x'};
    const int op = data[0] & 3;
    int rc = 0;
    std::vector<uint8_t> expect;
    if (op == 0 || op == 3) {
        rc = disc.WriteSFPart(target, kNew, 0, sizeof kNew);
        expect.assign(kNew, kNew + sizeof kNew);
    } else if (op == 1) {
        rc = disc.WriteSFPart(target, kNew, static_cast<int>(old.size), sizeof kNew);
        expect = old.bytes;
        expect.insert(expect.end(), kNew, kNew + sizeof kNew);
    } else {
        rc = disc.ClearSF(target);
    }
    if (rc != 0) {
        // A refused change leaves the file as it was.
        if (ReadAll(disc, names, room) != before)
            std::abort();
        return 0;
    }
    const EntryShot now = Read(disc, target, room);
    if (op == 2) {
        if (now.sizeResult != 0 || now.size != 0 || now.readResult != kFlashReadUnknown)
            std::abort();
    } else if (op == 1 && old.readResult != 0 && old.size != 0) {
        // Appending to an entry that could not be read whole: only its size is known.
        if (now.size != old.size + sizeof kNew)
            std::abort();
    } else if (now.readResult != 0 || now.bytes != expect) {
        std::abort();
    }
    const std::map<std::string, EntryShot> after = ReadAll(disc, names, room);
    for (const auto& [name, e] : before) {
        if (name == target)
            continue;
        if (after.at(name) != e)
            std::abort();  // an entry the change did not name was changed
    }
    return 0;
}
