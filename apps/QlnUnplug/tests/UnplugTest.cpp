// The driver removal program's steps on temporary rules folders, with fake
// dpkg-query and udevadm on PATH that record how they were called.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/device_list.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"
#include "qln_test_root.h"
#include "qlnunplug/RegistrySettings.h"
#include "qlnunplug/Unplug.h"

namespace fs = std::filesystem;
using namespace qln::unplug;

namespace {

// A file that does not exist reads as an empty string, so Calls() works even when no fake program
// was run.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders too. The stream is a temporary that is closed at the end of its
// statement, so the text is complete before the mode is set; chmod, unlike creation, is not
// subject to the umask.
void WriteFile(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// One rule of the maker and one of another vendor, alike except for the id, so the id alone
// decides in the tests that use them.
const std::string kOurs = "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2e5a\", MODE=\"0666\"\n";
const std::string kOther = "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"04b8\", MODE=\"0666\"\n";

// Gives each test its own rules folders, log, settings file and fake commands. A test places rules
// files, calls Own for those that a package should hold, runs the program and then checks the log,
// the folders and the recorded calls.
class Unplug : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = root.sub("fakes");
        calls = root.sub("calls");
        fs::create_directories(fakes);
        // dpkg-query -S: a file listed in "owned" ("package: path" lines) is
        // that package's, any other no package's.
        WriteFile(fakes / "dpkg-query",
                  "#!/bin/sh\n"
                  "echo \"dpkg-query $*\" >>'" + calls.string() + "'\n"
                  "line=$(grep -F \": $2\" '" + root.sub("owned") + "' 2>/dev/null | head -n 1)\n"
                  "if [ -n \"$line\" ]; then echo \"$line\"; exit 0; fi\n"
                  "echo \"dpkg-query: no path found matching pattern $2\" >&2; exit 1\n",
                  0755);
        WriteFile(fakes / "udevadm", "#!/bin/sh\necho \"udevadm $*\" >>'" + calls.string() + "'\n", 0755);
        // The fakes go in front of the old PATH and do not replace it, because the dpkg-query
        // script itself needs grep and head.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (fakes.string() + ":" + oldPath).c_str(), 1);
        // Only the folders are replaced; the vendor ids stay at the defaults of UnplugEnvironment.
        env.rulesFolders = {root.sub("etc-rules"), root.sub("lib-rules")};
        fs::create_directories(env.rulesFolders[0]);
        fs::create_directories(env.rulesFolders[1]);
        log = root.sub("QlnUnplug.log");

        // The installed system's product information and its Settings.ini.
        namespace reg = plat::registry;
        const std::string key = "Software\\Qln\\Spanlar\\ProductInfo";
        // The size of 8 counts the 7 letters and the terminating null.
        reg::SetValue(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, "Company", reg::kRegSz, "Quillon", 8);
        reg::SetValue(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, "Name", reg::kRegSz, "Spanlar", 8);
        settings = fs::path(plat::CommonAppDataFolder()) / "Quillon" / "Spanlar" / "Settings.ini";
        // The second key is there to show that only USBdriverVersion is removed.
        WriteFile(settings, "[General]\nUSBdriverVersion=3.1.0\nLanguage=de\n");
    }
    // The environment belongs to the whole process, so PATH has to be put back for later tests.
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }

    std::string Calls() const { return ReadAll(calls); }
    // Appends a line, so a test can give owners to several files.
    void Own(const std::string& package, const fs::path& file) {
        std::ofstream(root.sub("owned"), std::ios::app) << package << ": " << file.string() << "\n";
    }

    plat::testing::TempRoot root;
    fs::path fakes, calls, log, settings;
    std::string oldPath;
    UnplugEnvironment env;
};

}  // namespace

// With no matching file, the remaining steps must still run: reloading, triggering and removing
// the version key.
TEST_F(Unplug, NoRuleNamingTheMakerStillDeletesTheKeyAndEndsWith0) {
    WriteFile(env.rulesFolders[0] / "60-other.rules", kOther);
    EXPECT_EQ(RunUnplug(log, env), 0);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("Failed to locate name of INF file\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n0 drivers deleted\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(env.rulesFolders[0] / "60-other.rules"));
    // "gone" is the default handed in, so getting it back proves that the key is missing and not
    // merely empty.
    EXPECT_EQ(plat::ini::GetString("General", "USBdriverVersion", "gone", settings.string()), "gone");
    EXPECT_EQ(plat::ini::GetString("General", "Language", "", settings.string()), "de");
    const std::string c = Calls();
    EXPECT_NE(c.find("udevadm control --reload\n"), std::string::npos) << c;
    EXPECT_NE(c.find("udevadm trigger --subsystem-match=usb --subsystem-match=scsi_generic\n"), std::string::npos);
    // dpkg-query is asked only about files that name the maker, and there are none here.
    EXPECT_EQ(c.find("dpkg-query"), std::string::npos);
}

// Three matching files with two outcomes: the two without an owner are deleted and counted, the
// packaged one stays and its purge command is shown.
TEST_F(Unplug, HandMadeRulesAreDeletedAndCountedPackageRulesAreLeftWithTheirCommand) {
    const fs::path handMade = env.rulesFolders[0] / "70-qln-scanners.rules";
    const fs::path packaged = env.rulesFolders[1] / "70-spanlar-scanner.rules";
    const fs::path scsi = env.rulesFolders[0] / "71-sg.rules";
    WriteFile(handMade, kOurs);
    // This rule has the other vendor id, 2e1a, so the search must go through all ids and not just
    // the first.
    WriteFile(packaged, "ACTION==\"add|change\", SUBSYSTEM==\"usb\", ATTR{idVendor}==\"2e1a\", ATTR{idProduct}==\"0105\"\n");
    WriteFile(scsi, "SUBSYSTEM==\"scsi_generic\", ATTRS{type}==\"6\", GROUP=\"scanner\"\n");
    Own("qln-scanner", packaged);
    // The advice must appear on standard output as well as in the log file, so both are checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunUnplug(log, env), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string line = "Package qln-scanner owns " + packaged.string() + ": remove it with apt-get purge qln-scanner";
    EXPECT_NE(printed.find(line + "\n"), std::string::npos) << printed;
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Deleted " + handMade.string() + " driver package\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Run: dpkg-query -S " + handMade.string() + "\n"), std::string::npos) << text;
    // The SCSI file is a match for each vendor id but must be handled once; a second attempt would
    // fail on the missing file and change the result.
    EXPECT_NE(text.find("\n2 drivers deleted\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Failed to locate"), std::string::npos);
    EXPECT_FALSE(fs::exists(handMade));
    EXPECT_FALSE(fs::exists(scsi));
    EXPECT_TRUE(fs::exists(packaged));
}

// A generic SCSI rule matches the maker's form but belongs to a package outside the suite. It must
// stay, and no advice to purge that package may be printed.
TEST_F(Unplug, AnotherPackagesRulesAreLeftWithoutAdvice) {
    const fs::path generic = env.rulesFolders[1] / "60-scanners.rules";
    WriteFile(generic, "SUBSYSTEM==\"scsi_generic\", ATTRS{type}==\"6\", GROUP=\"scanner\"\n");
    // The architecture qualifier is cut off before the name is compared, and "libsane1" is not
    // "libsane-qln".
    Own("libsane1:amd64", generic);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunUnplug(log, env), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("purge"), std::string::npos) << printed;
    EXPECT_NE(ReadAll(log).find("Package libsane1:amd64 owns " + generic.string() + ": left to it\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(generic));
}

// The neighbour file has the maker's id in a comment, in a not-equal match and in an assignment,
// none of which counts as naming the scanners.
TEST_F(Unplug, OnlyAnExactRuleMatchCountsNotAVendorNextToOurs) {
    const fs::path neighbour = env.rulesFolders[0] / "55-neighbour.rules";
    WriteFile(neighbour, kOther + "# our scanners used to be 2e5a, see ATTRS{idVendor}==\"2e5a\"\n" +
                             "ATTRS{idVendor}!=\"2e5a\", GOTO=\"end\"\nENV{QLN}=\"2e5a\"\n");
    const fs::path ours = env.rulesFolders[0] / "56-ours.rules";
    // One matching rule is enough for the whole file to be removed, even with another vendor's
    // rule next to it.
    WriteFile(ours, kOther + kOurs);
    EXPECT_EQ(RunUnplug(log, env), 0);
    EXPECT_EQ(ReadAll(neighbour).substr(0, kOther.size()), kOther);
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_NE(ReadAll(log).find("\n1 drivers deleted\n"), std::string::npos);
}

// With no dpkg-query to start, RunAndCapture returns ENOENT, which is 2. That is neither 0 nor 1,
// so ownership is unknown and the file must stay.
TEST_F(Unplug, WithoutThePackageManagerNothingIsDeleted) {
    fs::remove(fakes / "dpkg-query");
    const fs::path ours = env.rulesFolders[0] / "70-qln-scanners.rules";
    WriteFile(ours, kOurs);
    ::setenv("PATH", fakes.c_str(), 1);  // no dpkg-query anywhere
    // The result is still 0: a file left in place is not an error. The fake udevadm is still
    // found, as its folder is all that PATH holds.
    EXPECT_EQ(RunUnplug(log, env), 0);
    EXPECT_TRUE(fs::exists(ours));
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("Failed to create process. Last Error: 0x2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Cannot tell whether a package owns " + ours.string() + ": left in place\n"), std::string::npos);
    EXPECT_NE(text.find("\n0 drivers deleted\n"), std::string::npos);
}

// The matching file must be picked out of 10001, and the others must remain.
TEST_F(Unplug, TenThousandRulesFilesOnlyOursGoes) {
    const fs::path folder = env.rulesFolders[1];
    // Written directly and not with WriteFile, which would also create folders and set the mode
    // 10000 times.
    for (int i = 0; i < 10000; ++i)
        std::ofstream(folder / ("f" + std::to_string(i) + ".rules")) << kOther;
    WriteFile(folder / "99-ours.rules", kOurs);
    EXPECT_EQ(RunUnplug(log, env), 0);
    EXPECT_FALSE(fs::exists(folder / "99-ours.rules"));
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++left;
    }
    EXPECT_EQ(left, 10000u);
    // Starting a process for each file would be slow; files that do not match must never reach
    // dpkg-query.
    EXPECT_EQ(Calls().find("dpkg-query -S " + (folder / "f1.rules").string()), std::string::npos);
}

// The link has a rules file name and its target names the maker, yet neither the link nor the
// target may be removed.
TEST_F(Unplug, LinkedRulesFileIsNotFollowed) {
    const fs::path outside = root.sub("outside.rules");
    WriteFile(outside, kOurs);
    fs::create_symlink(outside, env.rulesFolders[0] / "70-link.rules");
    EXPECT_EQ(RunUnplug(log, env), 0);
    EXPECT_EQ(ReadAll(outside), kOurs);
    EXPECT_TRUE(fs::is_symlink(env.rulesFolders[0] / "70-link.rules"));
}

// Opening the link fails, so the target is not truncated either, and the run goes on with its log
// on standard output.
TEST_F(Unplug, LogThatCannotBeMadeGoesToStandardOutput) {
    // A link where the log goes is never followed (whoever runs the test):
    // the entries go to standard output and the link's target stays.
    const fs::path target = root.sub("victim");
    WriteFile(target, "keep\n");
    fs::create_symlink(target, log);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunUnplug(log, env), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("0 drivers deleted\n"), std::string::npos) << printed;
    EXPECT_EQ(ReadAll(target), "keep\n");
}

TEST_F(Unplug, LogInAFolderThatMayNotBeWrittenGoesToStandardOutput) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder; the link case above stands for it";
    const fs::path folder = root.sub("readonly");
    fs::create_directories(folder);
    // Read and execute rights allow the folder to be entered but no file to be created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunUnplug(folder / kLogFileName, env), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The rights are restored before the checks.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_NE(printed.find("0 drivers deleted\n"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(folder / kLogFileName));
}

// With ".." as product name the path would lead to a Settings.ini one level higher. The name is
// refused, the path is empty, and the step that removes the key is skipped while the run still
// ends with 0.
TEST_F(Unplug, SettingsFromAProductNameThatClimbsAreLeftAlone) {
    namespace reg = plat::registry;
    reg::SetValue(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "Name",
                  reg::kRegSz, "..", 3);
    EXPECT_TRUE(InstalledSettingsIni().empty());
    EXPECT_EQ(RunUnplug(log, env), 0);
    EXPECT_EQ(plat::ini::GetString("General", "USBdriverVersion", "", settings.string()), "3.1.0");
}

// Two devices with different vendor ids of the maker must each be logged with both ids, with and
// without the revision, in the order in which the devices are listed. The mouse must not appear.
TEST_F(Unplug, EveryMatchingHardwareIdOfADeviceIsLogged) {
    plat::devices::UsbDeviceInfo scanner;
    scanner.busNumber = 2;
    scanner.address = 5;
    scanner.portPath = "2-1.3";
    scanner.vendorId = plat::devices::kMakerUsbVendorId;
    scanner.productId = 0x0021;
    scanner.bcdUsb = 0x0200;
    // Copied from the scanner so that only the fields set below differ.
    plat::devices::UsbDeviceInfo service = scanner;
    service.portPath = "3-1";
    service.vendorId = 0x2E1A;
    service.productId = 0x0105;
    service.bcdUsb = 0x0300;
    plat::devices::UsbDeviceInfo mouse = scanner;
    mouse.portPath = "1-4";
    mouse.vendorId = 0x046d;
    // Replaces the real device sources while it is in scope, so the result does not depend on the
    // hardware of the machine.
    plat::devices::ScopedDeviceSources scope(
        {root.sub("no-sysfs"), root.sub("dev"),
         std::make_shared<plat::devices::CFixedUsbEnumerator>(std::vector<plat::devices::UsbDeviceInfo>{mouse, scanner, service})});
    {
        // The inner block closes the log before it is read.
        UnplugLog out(log);
        EXPECT_EQ(RemoveScannerDevices(out), 0);
    }
    EXPECT_EQ(ReadAll(log), "Device usb:2-1.3: usb\\vid_2e5a&pid_0021&rev_0200\n"
                            "Device usb:2-1.3: usb\\vid_2e5a&pid_0021\n"
                            "Device usb:3-1: usb\\vid_2e1a&pid_0105&rev_0300\n"
                            "Device usb:3-1: usb\\vid_2e1a&pid_0105\n");

    // The false makes the enumeration itself fail, which must give 1; an empty list alone would be
    // a success.
    plat::devices::ScopedDeviceSources none(
        {root.sub("no-sysfs"), root.sub("dev"),
         std::make_shared<plat::devices::CFixedUsbEnumerator>(std::vector<plat::devices::UsbDeviceInfo>{}, false)});
    UnplugLog out(log);
    EXPECT_EQ(RemoveScannerDevices(out), 1);
}

// One device with the ids expected for it, in order. The strings are compared whole, so the
// padding is checked character by character.
struct IdCase {
    plat::devices::DeviceKind kind;
    const char* vendor;
    const char* model;
    const char* revision;
    std::vector<std::string> ids;
    std::size_t matching;  // how many of them match a pattern
};
class HardwareIdForm : public ::testing::TestWithParam<IdCase> {};

// Runs both steps for each device: building the ids, then counting those that a pattern accepts.
TEST_P(HardwareIdForm, IdsAndPatterns) {
    plat::devices::StillImageDevice d;
    d.kind = GetParam().kind;
    d.vendor = GetParam().vendor;
    d.model = GetParam().model;
    d.revision = GetParam().revision;
    const auto ids = HardwareIds(d);
    EXPECT_EQ(ids, GetParam().ids);
    std::size_t matching = 0;
    for (const std::string& id : ids)
        matching += MatchesScannerPattern(id) ? 1 : 0;
    EXPECT_EQ(matching, GetParam().matching);
}

using K = plat::devices::DeviceKind;
// Traced for the second case: "BRISEL" is filled to 8 characters as "brisel__", "&ZMV 12" to 16 as
// "&zmv_12_________", and the empty revision becomes four underscores. The id without the revision
// ends after the model field.
INSTANTIATE_TEST_SUITE_P(
    Forms, HardwareIdForm,
    ::testing::Values(
        IdCase{K::Scsi, "QUILLON", "CX 44", "1.00",
               {"scsi\\quillon_cx_44___________1.00", "scsi\\quillon_cx_44___________"}, 2},
        IdCase{K::Scsi, "BRISEL", "&ZMV 12", "",
               {"scsi\\brisel__&zmv_12_____________", "scsi\\brisel__&zmv_12_________"}, 2},
        // Of the IEEE 1394 ids of this model only the 1394 form is the maker's.
        IdCase{K::Ieee1394, "BRISEL", "&QZ", "2", {"1394\\brisel__&qz_____________", "sbp2\\brisel__&qz_____________"},
               1},
        IdCase{K::Ieee1394, "QUILLON", "X", "", {"1394\\quillon_x_______________", "sbp2\\quillon_x_______________"},
               2},
        IdCase{K::Scsi, "HP", "SCANJET", "1", {"scsi\\hp______scanjet_________1___", "scsi\\hp______scanjet_________"},
               0},
        // "quillonx" is another maker whose name begins like ours.
        IdCase{K::Scsi, "QUILLONX", "A", "", {"scsi\\quillonxa___________________", "scsi\\quillonxa_______________"},
               0}));

// The USB patterns come from the list of vendor ids: 2e5b is refused with the default list and
// accepted when it is passed in.
TEST(UnplugPatterns, UsbVendorIsTheSetting) {
    EXPECT_TRUE(MatchesScannerPattern("usb\\vid_2e5a&pid_0100"));
    EXPECT_FALSE(MatchesScannerPattern("usb\\vid_2e5b&pid_0001"));
    EXPECT_TRUE(MatchesScannerPattern("usb\\vid_2e5b&pid_0001", {0x2E5B}));
    // The USB scanner service's scanner, named by the package's rule.
    EXPECT_TRUE(MatchesScannerPattern("usb\\vid_2e1a&pid_0105"));
    // Accepted by a fixed pattern that carries no bus prefix, so it matches anywhere in the id.
    EXPECT_TRUE(MatchesScannerPattern("scsi\\cmdsetid104d8"));
}

// An answer of dpkg-query and the names expected from it, with an empty string for an answer that
// must be refused.
struct OwnerCase {
    const char* answer;
    const char* packages;
};
class DpkgAnswer : public ::testing::TestWithParam<OwnerCase> {};
TEST_P(DpkgAnswer, Packages) { EXPECT_EQ(OwningPackages(GetParam().answer), GetParam().packages); }
// The refused answers fail in different ways: no ": /" in the line, nothing before it, or a
// character that no package name has, such as ';', a space or a capital letter.
INSTANTIATE_TEST_SUITE_P(
    Answers, DpkgAnswer,
    ::testing::Values(OwnerCase{"qln-scanner: /lib/udev/rules.d/70-spanlar-scanner.rules\n", "qln-scanner"},
                      OwnerCase{"udev, systemd: /lib/udev/rules.d\n", "udev systemd"},
                      OwnerCase{"libsane1:amd64: /lib/udev/rules.d/60-libsane1.rules\n", "libsane1:amd64"},
                      OwnerCase{"dpkg-query: no path found matching pattern /x\n", ""}, OwnerCase{"", ""},
                      OwnerCase{": /x\n", ""}, OwnerCase{"a;rm -rf /: /x\n", ""},
                      OwnerCase{"Evil Name: /x\n", ""}));

// The child writes more than the limit and still ends by itself with status 3, which shows that
// the surplus is read and thrown away.
TEST(UnplugRun, OutputIsReadWhileTheChildRunsAndCutAtTheLimit) {
    // The folder does not exist, so this log writes to standard output.
    UnplugLog log("/nonexistent-folder/QlnUnplug.log");
    std::string out;
    // 200 KiB, more than any pipe holds: a reader after the end would hang.
    EXPECT_EQ(RunAndCapture({"sh", "-c", "head -c 204800 /dev/zero; echo tail >&2; exit 3"}, out, kEnumerateOutputMax,
                            log),
              3);
    EXPECT_EQ(out.size(), kEnumerateOutputMax);
    // The short output also shows that the text of the run before was cleared, and that standard
    // error is captured.
    EXPECT_EQ(RunAndCapture({"sh", "-c", "echo to-error >&2"}, out, kCommandOutputMax, log), 0);
    EXPECT_EQ(out, "to-error\n");
    // Arguments are never read by a shell.
    EXPECT_EQ(RunAndCapture({"echo", "$(id)", ";", "x"}, out, kCommandOutputMax, log), 0);
    // The text "$(id)" comes back unchanged; a shell would have run it as a command and ended the
    // line at the ';'.
    EXPECT_EQ(out, "$(id) ; x\n");
}

// The log must hold the command line, the number in hexadecimal and the system's text for it.
// ENOENT is 2, hence "0x2".
TEST(UnplugRun, StartFailureIsLoggedWithItsNumber) {
    plat::testing::TempRoot root;
    const fs::path path = root.sub("run.log");
    {
        UnplugLog log(path);
        // Old content must be cleared even when the program never starts.
        std::string out = "old";
        EXPECT_EQ(RunAndCapture({"/nonexistent/program", "-e"}, out, 10, log), ENOENT);
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(ReadAll(path), "Run: /nonexistent/program -e\n"
                             "Failed to create process. Last Error: 0x2\n"
                             "CreateProcess error message: No such file or directory\n");
}

// Walks through one settings object step by step; later checks rely on values stored by earlier
// ones.
TEST(UnplugRegistry, SetPathAddsOneBackslashAndReadsThroughTheHolder) {
    plat::testing::TempRoot root;
    RegistrySettings s(plat::registry::Root::LocalMachine, 1);
    s.SetPath("Software\\Qln\\Test");
    EXPECT_EQ(s.Path(), "Software\\Qln\\Test\\");
    // A path that already ends in a backslash must not get a second one.
    s.SetPath("Software\\Qln\\Test\\");
    EXPECT_EQ(s.Path(), "Software\\Qln\\Test\\");
    std::string text;
    EXPECT_FALSE(s.ReadString("Sub", "Missing", text));
    // Reading with a default also stores the default, which the next read without one finds.
    EXPECT_EQ(s.ReadString("Sub", "S", std::string("dflt")), "dflt");
    EXPECT_TRUE(s.ReadString("Sub", "S", text));
    EXPECT_EQ(text, "dflt");
    s.WriteNumber("Sub", "N", 12);
    // 12 lies outside the range 0 to 10, so the default 5 is returned and not the nearest bound.
    EXPECT_EQ(s.ReadNumber("Sub", "N", 5u, 0u, 10u), 5u);
    // A number other than zero reads as true, whatever the default.
    EXPECT_TRUE(s.ReadFlag("Sub", "N", false));
    s.WriteReal("Sub", "R", 0.5);
    EXPECT_EQ(s.ReadReal("Sub", "R", 1.0, 0.0, 1.0), 0.5);
    std::string name;
    // EnumKey returns 0 on success. All values above were put under "Sub", so index 0 is the only
    // subkey and index 1 has to fail.
    EXPECT_EQ(s.EnumKey("", 0, name), 0);
    EXPECT_EQ(name, "Sub");
    EXPECT_NE(s.EnumKey("", 1, name), 0);
    // No path has been set on this object, so the read must fail and not find a value elsewhere.
    RegistrySettings none(plat::registry::Root::LocalMachine, 1);
    EXPECT_FALSE(none.ReadString("", "Company", text));
}
