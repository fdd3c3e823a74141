// The record a program without a single-instance guard keeps while it runs,
// so the program stopper can find exactly this process:
// "<runtime folder>/Qln_<program>.<pid>.pid" holding the pid, removed at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qln::halt {

std::string RecordFileName(const std::string& program, uint32_t pid);

class ProgramRecord {
public:
    // Writes the record of this process (owner-only, never through a link);
    // a folder that cannot be written leaves the program unrecorded.
    ProgramRecord(const std::filesystem::path& folder, const std::string& program);
    ~ProgramRecord();
    ProgramRecord(const ProgramRecord&) = delete;
    ProgramRecord& operator=(const ProgramRecord&) = delete;
    // Empty when it could not be written.
    const std::filesystem::path& Path() const { return m_path; }

    // For a program that a signal ends without running its destructors:
    // SIGTERM, SIGHUP and SIGINT remove the record before they end the
    // process as they would have. One record per process; a later call
    // replaces the earlier one's path.
    void RemoveOnTerminationSignal() const;

private:
    std::filesystem::path m_path;
};

}  // namespace qln::halt
