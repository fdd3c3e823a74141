// Test support of the service's tests: a program folder of a test's own with
// the model folder of a family, its inis and the libraries a test puts in.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/power.h"
#include "qln_test_root.h"

namespace servicetest {

namespace fs = std::filesystem;

// The host service's sleep inhibitor on a machine without a login manager,
// as the test machines are: every inhibit is refused with a reason.
class NoLoginManager final : public plat::power::ISleepInhibitorBus {
public:
    int Inhibit(const std::string&, const std::string&, const std::string&, const std::string&,
                std::string& error) override
    {
        error = "no login manager in the test";
        return -1;
    }
};

// The family of the emulated scanner in the tests and its model folder.
inline constexpr int kFamily = 3;
inline constexpr char kModelFolder[] = "Cvr36";

inline void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string Fixture(const std::string& name)
{
    return ReadText(std::string(QLN_SERVICE_SOURCE_DIR) + "/fixtures/" + name);
}

// A folder below the test's root that stands for the program folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const plat::testing::TempRoot& root) : m_path(root.sub("program") + "/")
    {
        fs::create_directories(m_path);
    }
    const std::string& path() const { return m_path; }
    std::string model() const { return m_path + kModelFolder + "/"; }
    void Link(const std::string& target, const std::string& name) const
    {
        fs::create_symlink(target, m_path + name);
    }
    void Copy(const std::string& source, const std::string& name) const
    {
        fs::copy_file(source, m_path + name, fs::copy_options::overwrite_existing);
    }
    void ModelFile(const std::string& name, const std::string& text) const { WriteText(model() + name, text); }

private:
    std::string m_path;
};

}  // namespace servicetest
