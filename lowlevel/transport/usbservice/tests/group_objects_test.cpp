// The group rules of the service's named objects, as the library's client
// relies on them: nothing open to other users, nothing planted by a member of
// the group, nothing created by a client.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/named_objects.h"
#include "qln_test_root.h"
#include "usbservice/request_block.h"

namespace {

namespace ub = usbservice;

// The mask 07777 drops the file type bits but keeps set-uid, set-gid and sticky, so a comparison
// with 0750 or 0660 also fails when one of those is set. If stat fails, the zeroed struct makes
// the result 0 and the test goes on.
mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(UsbServiceGroupObjects, UsbServiceObjectsAreGroupOnly) {
    plat::testing::TempRoot root;
    ASSERT_TRUE(plat::PrepareGroupObjectFolder(::getegid()));
    EXPECT_EQ(ModeOf(plat::GroupObjectFolder()), 0750u);
    ::umask(0077);  // the owner's umask must not cut the group's rights
    auto block = plat::SharedMemory::CreateForGroup(ub::kBlockName, ub::kBlockSize, ::getegid());
    auto event = plat::NamedEvent::CreateForGroup(ub::kRequestEventName, true, false, ::getegid());
    ::umask(0022);
    // Checked only after the umask is back at 0022: a failing ASSERT leaves the test at once and
    // would otherwise pass 0077 on to later tests in the process.
    ASSERT_NE(block, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string blockPath = plat::GroupObjectPath(ub::kBlockName);
    // The file name is spelled out, so a change to kBlockName or to the way the path is built
    // shows up here.
    EXPECT_EQ(blockPath, plat::GroupObjectFolder() + "/SpanlarService.mmf");
    EXPECT_EQ(ModeOf(blockPath), 0660u);
    EXPECT_EQ(ModeOf(plat::GroupObjectPath(ub::kRequestEventName)), 0660u);
    // A client finds both.
    EXPECT_NE(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize), nullptr);
    EXPECT_NE(plat::NamedEvent::OpenInGroup(ub::kRequestEventName), nullptr);
}

TEST(UsbServiceGroupObjects, UsbServiceClientNeverCreates) {
    plat::testing::TempRoot root;
    int err = 0;
    // First attempt, before the group folder is prepared: the missing folder must come back as
    // ENOENT and not be made on the way.
    EXPECT_EQ(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize, &err), nullptr);
    EXPECT_EQ(err, ENOENT);
    ASSERT_TRUE(plat::PrepareGroupObjectFolder(::getegid()));
    EXPECT_EQ(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize, &err), nullptr);
    EXPECT_EQ(plat::NamedEvent::OpenInGroup(ub::kReplyEventName), nullptr);
    // A null result alone would not show that an open left a new file behind, so the folder itself
    // is examined.
    EXPECT_TRUE(std::filesystem::is_empty(plat::GroupObjectFolder()));
}

TEST(UsbServiceGroupObjects, UsbServiceWiderRightsAreRefused) {
    plat::testing::TempRoot root;
    ASSERT_TRUE(plat::PrepareGroupObjectFolder(::getegid()));
    auto block = plat::SharedMemory::CreateForGroup(ub::kBlockName, ub::kBlockSize, ::getegid());
    auto event = plat::NamedEvent::CreateForGroup(ub::kReplyEventName, true, false, ::getegid());
    ASSERT_NE(block, nullptr);
    const std::string blockPath = plat::GroupObjectPath(ub::kBlockName);
    const std::string eventPath = plat::GroupObjectPath(ub::kReplyEventName);
    int err = 0;

    // Open to every user.
    ::chmod(blockPath.c_str(), 0666);
    ::chmod(eventPath.c_str(), 0666);
    // With 0666 the owner and group bits are still those of 0660; only the bits for others can
    // cause the refusal.
    EXPECT_EQ(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize, &err), nullptr);
    EXPECT_EQ(err, EACCES);
    EXPECT_EQ(plat::NamedEvent::OpenInGroup(ub::kReplyEventName), nullptr);
    ::chmod(blockPath.c_str(), 0660);
    ::chmod(eventPath.c_str(), 0660);
    // Opening again after the modes are restored ties the refusal above to the mode bits, and
    // gives the folder step a working start.
    EXPECT_NE(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize), nullptr);

    // A folder the group may write to lets members plant objects.
    ::chmod(plat::GroupObjectFolder().c_str(), 0770);
    // The block is at 0660 again, so what differs from the successful open is the folder's group
    // write bit (0750 to 0770).
    EXPECT_EQ(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize, &err), nullptr);
    EXPECT_EQ(plat::NamedEvent::OpenInGroup(ub::kReplyEventName), nullptr);
    ::chmod(plat::GroupObjectFolder().c_str(), 0750);

    // Too small a block.
    EXPECT_EQ(plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize + 1, &err), nullptr);
    // Folder and file modes are valid again here, so asking for one byte more than was created
    // must end in the size error, not EACCES.
    EXPECT_EQ(err, EINVAL);
}

TEST(UsbServiceGroupObjects, UsbServiceEventNotSetUpIsNotOpened) {
    plat::testing::TempRoot root;
    ASSERT_TRUE(plat::PrepareGroupObjectFolder(::getegid()));
    const std::string path = plat::GroupObjectPath(ub::kRequestEventName);
    // A plain open leaves an empty file under the event's name, the state a client could meet
    // between creation of the file and set-up of its contents.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0660);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(plat::NamedEvent::OpenInGroup(ub::kRequestEventName), nullptr);
}

}  // namespace
