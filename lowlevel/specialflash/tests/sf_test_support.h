// Test rig of the special-flash code: the scanner commands over the raw
// command channel of the network scanner emulator (loopback), a scanner that
// answers from a script for faults the emulator cannot make, and a small
// calibration model whose serialisation is versioned like the pipeline's
// (sections 1..6, a checksum after each).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/trace_stream.h"
#include "emulator_client.h"
#include "specialflash/field_log.h"
#include "specialflash/sf_area.h"

namespace sftest {

using qln::lowlevel::sf::Checksums;

// The library trace into a file of its own at level 1 for the life of the
// object; Lines() gives what was written, without the process tag.
class TraceCapture {
public:
    // The old level is saved before it is changed, and any stream already open is closed so that
    // the trace goes to this file. The name holds only the process id, so use one capture at a
    // time within a process.
    TraceCapture()
        : m_path((std::filesystem::temp_directory_path() / ("sf_trace_" + std::to_string(::getpid()) + ".log")).string()),
          m_level(g_iTraceLevel.load()) {
        CloseTraceStream();
        OpenTraceStream(m_path, false);
        g_iTraceLevel = 1;
    }
    // The stream is closed before its file is removed. The level is restored, but the trace stays
    // closed until someone opens it again.
    ~TraceCapture() {
        g_iTraceLevel = m_level;
        CloseTraceStream();
        std::filesystem::remove(m_path);
    }
    // A copy would restore the level and remove the file a second time, while the first object is
    // still in use.
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    // Reads the whole file anew at each call, so it can be called while tracing goes on.
    std::vector<std::string> Lines() const {
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        const std::string tag = g_szProcessTag;
        while (std::getline(in, line)) {
            // The file is read in binary mode and getline only takes off the line feed, so the
            // carriage return is removed here.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Removes the tag only at the very start of a line; a blank that follows it stays part
            // of the text.
            if (line.rfind(tag, 0) == 0)
                line.erase(0, tag.size());
            lines.push_back(line);
        }
        return lines;
    }
    // Compares the whole line, not a part of it, so leading blanks count.
    bool Has(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    std::string m_path;
    int m_level;
};

// Each command is built by an emutest helper, exchanged with the emulator and handed to Take(),
// which copies the reply and keeps the sense code. The only state between commands is the
// reservation flag and the last sense code.
class EmulatorScanner final : public qln::lowlevel::sf::ISFScanner {
public:
    explicit EmulatorScanner(std::uint16_t port, emutest::Key key = {1, 2, 3, 4, 5, 6}) : m_client(port, key) {}

    int ReadBuffer(uint8_t id, int offset, void* data, int length) override {
        return Take(m_client.Exchange(emutest::ReadBufferCmd(id, static_cast<uint32_t>(offset), static_cast<uint32_t>(length))),
                    data, length);
    }
    int WriteBuffer(uint8_t id, int offset, const void* data, int length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        return Take(m_client.Exchange(emutest::WriteBufferCmd(id, static_cast<uint32_t>(offset), static_cast<uint32_t>(length)),
                                      std::span<const uint8_t>(p, static_cast<size_t>(length))),
                    nullptr, 0);
    }
    int Read(uint8_t type, uint16_t qualifier, void* data, int length, int* received) override {
        auto r = m_client.Exchange(emutest::ReadCmd(type, qualifier, static_cast<uint32_t>(length)));
        // Must come before the reply is moved into Take(). The count is capped at the caller's
        // length, so ten bytes for a buffer of four give 4, and it is set even when the command
        // failed.
        if (received)
            *received = static_cast<int>(std::min<size_t>(r.data.size(), static_cast<size_t>(length)));
        return Take(std::move(r), data, length);
    }
    int Send(uint8_t type, uint16_t qualifier, const void* data, int length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        return Take(m_client.Exchange(emutest::SendCmd(type, qualifier, static_cast<uint32_t>(length)),
                                      std::span<const uint8_t>(p, static_cast<size_t>(length))),
                    nullptr, 0);
    }
    int InquiryPage(uint8_t page, void* data, int length) override {
        return Take(m_client.Exchange(emutest::InquiryPage(page, static_cast<uint32_t>(length))), data, length);
    }
    int SendDiagnostic(const void* data, int length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        return Take(m_client.Exchange(emutest::SendDiagnosticCmd(static_cast<uint32_t>(length)),
                                      std::span<const uint8_t>(p, static_cast<size_t>(length))),
                    nullptr, 0);
    }
    int ReserveUnit() override {
        const int rc = Take(m_client.Exchange(emutest::Reserve()), nullptr, 0);
        // Once set, the flag survives a later reservation that fails; only ReleaseUnit() clears
        // it.
        m_reserved = m_reserved || rc == 0;
        return rc;
    }
    // `reservedNow` is true only if this call made the reservation, which tells the caller whether
    // releasing it is his job. With a unit already reserved no command is sent, and after a
    // failure it stays false.
    int ReserveIfRequired(bool& reservedNow) override {
        reservedNow = false;
        if (m_reserved)
            return 0;
        const int rc = ReserveUnit();
        reservedNow = rc == 0;
        return rc;
    }
    int ReleaseUnit() override {
        // Cleared whatever the command returns, so the next ReserveIfRequired() sends a new
        // reservation.
        m_reserved = false;
        return Take(m_client.Exchange(emutest::Release()), nullptr, 0);
    }
    int GetLastAsc() override { return m_lastAsc; }
    void SetLastAsc(int asc) override { m_lastAsc = asc; }
    // Returns at once, whatever the argument, so tests over the emulator never wait here.
    bool WaitReady(int) override { return false; }

private:
    // The common end of all commands. Result 2 stores the sense code; other results leave the
    // earlier one in place. Data is copied only after result 0, and a reply shorter than `length`
    // leaves the rest of the buffer untouched.
    int Take(emutest::Result r, void* data, int length) {
        if (r.result == 2)
            m_lastAsc = r.lastAsc;
        if (r.result == 0 && data)
            std::memcpy(data, r.data.data(), std::min<size_t>(r.data.size(), static_cast<size_t>(length)));
        return r.result;
    }

    emutest::TestClient m_client;
    bool m_reserved = false;
    int m_lastAsc = 0;
};

// A calibration model: per area and section (1..6) a block of bytes of the
// given size, in every one of `modes` modes. Section k is part of the stored
// data from format version k on.
class TestModel final : public qln::lowlevel::sf::ISFSerializer {
public:
    // The version function is only stored here and may refer to something created later. The seed
    // makes two models differ: with seed 1, area 0 section 1 starts with 31 + 13 = 44, and each
    // further byte is one higher, modulo 256.
    explicit TestModel(std::function<int()> version, uint8_t seed = 1) : m_version(std::move(version)) {
        for (int a = 0; a < 4; ++a)
            for (int k = 1; k <= 6; ++k) {
                // Sections of size 0 get an entry too, so every area has the keys 1 to 6.
                auto& block = m_values[a][k];
                block.resize(static_cast<size_t>(SectionSize(a, k)));
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<uint8_t>(seed * 31 + a * 7 + k * 13 + i);
            }
    }
    static int SectionSize(int area, int section) {
        // Rows are areas 0 to 3, columns are sections; column 0 is unused because sections count
        // from 1. There is no range check.
        static const int sizes[4][7] = {{0, 0x9000, 0, 0, 40, 0, 12},
                                        {0, 300, 24, 16, 8, 0, 40},
                                        {0, 21, 0, 0, 8, 0, 0},
                                        {0, 0, 0, 0, 0, 20, 0}};
        return sizes[area][section];
    }
    // Bytes an area takes with version v (the model's expected size); the
    // data an older library stored holds sections 1..v.
    static std::vector<uint8_t> Stored(TestModel& m, int area, int v) {
        std::vector<uint8_t> out;
        // Section 1 belongs to version 0 already, section k above it to version k on. Versions 0
        // and 1 thus store the same bytes, and version 3 of area 1 stores 300 + 24 + 16 = 340.
        for (int k = 1; k <= 6; ++k)
            if (v >= (k == 1 ? 0 : k))
                out.insert(out.end(), m.m_values[area][k].begin(), m.m_values[area][k].end());
        return out;
    }
    // Follows the same rule as Stored(), and the two must stay in step. Area 1 takes 300 bytes
    // with versions 0 and 1, 324 with 2, 340 with 3, 348 with 4 and 5, and 388 from 6 on.
    static int ExpectedSize(int area, int v) {
        int total = 0;
        for (int k = 1; k <= 6; ++k)
            if (v >= (k == 1 ? 0 : k))
                total += SectionSize(area, k);
        return total;
    }
    // One pass serves for loading, storing and measuring. With empty data or `sizeOnly` no block
    // is copied, but the cursor still moves on by the size of the pass. Loading takes the sections
    // of the current version; storing writes all six, whatever the version.
    int ReadWriteData(bool read, int area, bool sizeOnly, std::span<uint8_t> data, int& cursor, Checksums& cs,
                      bool globalOnly, int cycle) override {
        cs.fill(0);
        lastGlobalOnly = globalOnly;
        lastCycle = cycle;
        const int v = m_version();
        auto sections = [&](int k) { return v >= (k == 1 ? 0 : k) || !read; };
        if (!data.empty()) {
            // As the pipeline's serialisation: a buffer shorter than the pass
            // is refused before anything moves.
            int end = cursor;
            // Adds up the same sections as the loop below. Storing area 1 from cursor 0 needs 388
            // bytes, so a buffer of 387 is refused with the cursor and all blocks unchanged.
            for (int k = 1; k <= 6; ++k)
                if (sections(k))
                    end += static_cast<int>(m_values[area][k].size());
            if (cursor < 0 || static_cast<size_t>(end) > data.size())
                return qln::lowlevel::sf::kSFError;
        }
        if (read && !sizeOnly && !data.empty())
            ++loads;
        // Only a real load is logged, and only while a field log is current; otherwise the pointer
        // is null.
        auto* fieldLog = read && !sizeOnly ? qln::lowlevel::sf::CFieldLog::Current() : nullptr;
        for (int k = 1; k <= 6; ++k) {
            if (!sections(k))
                continue;
            auto& block = m_values[area][k];
            if (!sizeOnly && !data.empty() && !block.empty()) {
                if (read)
                    std::memcpy(block.data(), data.data() + cursor, block.size());
                else
                    std::memcpy(data.data() + cursor, block.data(), block.size());
            }
            // Has to come before the cursor moves, since it reports the first byte of this
            // section.
            if (fieldLog && !block.empty() && !data.empty())
                fieldLog->Line(std::string(globalOnly ? "global" : "local") + ", mode, 300, Section, " + std::to_string(k) +
                               ", FirstByte, " + std::to_string(data[static_cast<size_t>(cursor)]));
            cursor += static_cast<int>(block.size());
            // Sums from the start of the buffer to the cursor, not just this section: for area 1
            // read from cursor 0, cs[1] covers 300 bytes and cs[2] covers 324. An empty section
            // repeats the sum before it, and the entry of a skipped section stays 0.
            if (!data.empty())
                cs[static_cast<size_t>(k)] = static_cast<int32_t>(
                    qln::lowlevel::sf::ByteSum(std::span<const uint8_t>(data.data(), static_cast<size_t>(cursor))));
            // Versions 0 and 1 hold the same data, so they share one sum.
            if (k == 1)
                cs[0] = cs[1];
        }
        // Version 7 adds no section, so its sum equals cs[6].
        if (v >= 7 && !data.empty())
            cs[7] = static_cast<int32_t>(
                qln::lowlevel::sf::ByteSum(std::span<const uint8_t>(data.data(), static_cast<size_t>(cursor))));
        return 0;
    }
    int SetDefaults(int area) override {
        // Zeroes the contents but keeps the block sizes, which ReadWriteData() uses to move the
        // cursor.
        for (auto& [k, block] : m_values[area])
            std::fill(block.begin(), block.end(), uint8_t{0});
        return 0;
    }
    void SetYScalingFromScanner(std::span<const int32_t> factors) override { yScaling.assign(factors.begin(), factors.end()); }
    std::vector<int32_t> yScaling;
    bool lastGlobalOnly = false;
    // Stays -1 until the first ReadWriteData(), which records the cycle even for a pass it then
    // refuses.
    int lastCycle = -1;
    int loads = 0;  // load passes with a buffer that were not refused
    std::map<int, std::vector<uint8_t>>& Area(int a) { return m_values[a]; }
    // Compares all six sections, including those a load with a low version never touches.
    bool SameAs(TestModel& other, int area) { return m_values[area] == other.m_values[area]; }

private:
    std::function<int()> m_version;
    std::map<int, std::vector<uint8_t>> m_values[4];
};

// The sizes come from the same table as the model's blocks, so expected and stored sizes agree.
// Area 3 has only section 5 and is therefore empty before version 5 and 20 bytes long from then
// on.
inline qln::lowlevel::sf::SFModel FourAreaModel() {
    qln::lowlevel::sf::SFModel m;
    m.expectedAreas = 4;
    m.expectedSize = [](int area, int v) { return TestModel::ExpectedSize(area, v); };
    return m;
}

}  // namespace sftest
