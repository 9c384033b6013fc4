#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/instance_lock.h"

namespace {

std::string makePrivateDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessra-lock-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

TEST(InstanceLock, OnlyOneHolderUntilItReleases) {
    const std::string dir = makePrivateDir();
    ASSERT_FALSE(dir.empty());
    InstanceLock first;
    InstanceLock second;
    EXPECT_EQ(acquireInstanceLock(first, dir, "Tessra_Mutex"), InstanceLockResult::Acquired);
    // flock locks belong to the open file, so a second open in this process
    // sees the lock as another process would.
    EXPECT_EQ(acquireInstanceLock(second, dir, "Tessra_Mutex"), InstanceLockResult::HeldByAnother);
    EXPECT_EQ(second.fd, -1);
    struct stat info {};
    ASSERT_EQ(stat((dir + "/Tessra_Mutex.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    releaseInstanceLock(first);
    releaseInstanceLock(first);  // harmless twice
    EXPECT_EQ(acquireInstanceLock(second, dir, "Tessra_Mutex"), InstanceLockResult::Acquired);
    releaseInstanceLock(second);
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, FailsRatherThanFollowingALinkOrUsingNoFolder) {
    const std::string dir = makePrivateDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/Tessra_Mutex.lock").c_str()), 0);
    InstanceLock lock;
    EXPECT_EQ(acquireInstanceLock(lock, dir, "Tessra_Mutex"), InstanceLockResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
    EXPECT_EQ(acquireInstanceLock(lock, "", "Tessra_Mutex"), InstanceLockResult::Failed);
    EXPECT_EQ(acquireInstanceLock(lock, dir + "/missing", "Tessra_Mutex"), InstanceLockResult::Failed);
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, FolderIsTheRuntimeDirOrAPrivateOneInTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved != nullptr ? saved : "";

    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(instanceLockDirectory(), "/run/user/4242");

    // Unset or not absolute: the per-user folder in /tmp, private and ours.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        if (value == nullptr) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", value, 1);
        const std::string dir = instanceLockDirectory();
        EXPECT_EQ(dir, "/tmp/tessra-" + std::to_string(geteuid()));
        struct stat info {};
        ASSERT_EQ(lstat(dir.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 077, 0u);
    }

    if (saved != nullptr) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
