/*
 * Checks where the settings file is looked for, using real folders below a temporary root: the
 * folders in SANE_CONFIG_DIR in order, and the default folder only when the variable is unset or
 * ends in a colon.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qlnsane/ConfigFile.h"

namespace qln::sane {
namespace {

TEST(SaneConfigFile, ConfigDirFoldersThenDefault) {
  char pattern[] = "/tmp/sane_config_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string a = root + "/a", b = root + "/b", def = root + "/default";
  for (const std::string& d : {a, b, def}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  std::ofstream(b + "/qln.conf") << "# b\n";
  std::ofstream(def + "/qln.conf") << "# default\n";
  ASSERT_EQ(::mkdir((a + "/qln.conf").c_str(), 0700), 0);  // a folder is no settings file

  struct Case {
    const char* env;  // nullptr: unset
    std::string expected;
  };
  // Case keeps bare pointers into these strings, so they must outlive the table.
  const std::string ab = a + ":" + b;
  // Without a trailing colon there is no fallback: a has no usable file, so the answer is empty
  // although the default folder has one.
  const std::string aOnly = a;
  const std::string aDefault = a + ":";
  const Case cases[] = {
      {ab.c_str(), b + "/qln.conf"},
      {aOnly.c_str(), ""},
      {aDefault.c_str(), def + "/qln.conf"},
      {nullptr, def + "/qln.conf"},
  };
  for (const Case& c : cases) {
    if (c.env != nullptr) {
      ::setenv("SANE_CONFIG_DIR", c.env, 1);
    } else {
      ::unsetenv("SANE_CONFIG_DIR");
    }
    EXPECT_EQ(FindConfigFile("qln.conf", def), c.expected) << (c.env ? c.env : "(unset)");
  }
  ::unsetenv("SANE_CONFIG_DIR");
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
}  // namespace qln::sane
