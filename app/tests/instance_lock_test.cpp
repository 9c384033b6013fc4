/*
 * Takes lock files in temporary folders and checks who gets the lock, what is left on disk, and
 * which folder is picked for it. The first two tests and the last call acquireInstanceLock
 * directly. The folder test is driven by kFolderCases: prepare builds a case's folders, expand
 * fills in the real paths, chooseInstanceLockDirectory picks one, and a real lock is then taken
 * there. Each test works in its own folder from makePrivateDir and removes it at its end, so no
 * case depends on another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/instance_lock.h"

namespace {

// mkdtemp replaces the X's in the string's own buffer and creates the folder with mode 0700, so
// the result already passes the privacy check. On failure the result is "", which callers must
// test before building paths from it.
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
    // The refused attempt leaves no descriptor behind, so the same object can be used again below.
    EXPECT_EQ(second.fd, -1);
    struct stat info {};
    ASSERT_EQ(stat((dir + "/Tessra_Mutex.lock").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write,
    // nobody else may do anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    releaseInstanceLock(first);
    releaseInstanceLock(first);  // harmless twice
    // The lock file was made by the first holder; what counts is whether the lock on it is held,
    // so the second can now have it.
    EXPECT_EQ(acquireInstanceLock(second, dir, "Tessra_Mutex"), InstanceLockResult::Acquired);
    releaseInstanceLock(second);
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, FailsRatherThanFollowingALinkOrUsingNoFolder) {
    const std::string dir = makePrivateDir();
    ASSERT_FALSE(dir.empty());
    // The link points at a name that does not exist. An open that followed it while creating would
    // make "elsewhere", which is what the exists check below looks for.
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/Tessra_Mutex.lock").c_str()), 0);
    InstanceLock lock;
    EXPECT_EQ(acquireInstanceLock(lock, dir, "Tessra_Mutex"), InstanceLockResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
    // Joined with the file name, an empty folder would give a path in the root folder, so it has
    // to fail by itself.
    EXPECT_EQ(acquireInstanceLock(lock, "", "Tessra_Mutex"), InstanceLockResult::Failed);
    EXPECT_EQ(acquireInstanceLock(lock, dir + "/missing", "Tessra_Mutex"), InstanceLockResult::Failed);
    std::filesystem::remove_all(dir);
}

// How a case sets up its folder before the choice runs; "@" in the paths
// below stands for that folder.
enum class Setup {
    None,                // nothing at all; every other setup also makes @/home
    PrivateRuntime,      // @/run, 0700
    OpenRuntime,         // @/run, 0755
    ForeignRuntime,      // @/run, 0700, owned by another user (needs root)
    FileRuntime,         // @/run is a plain file
    LinkedRuntime,       // @/run links to @/real, a private folder
    LinkedCacheFolder,   // @/home/.cache/tessra links to @/real, a private folder
    FileCacheFolder,     // @/home/.cache/tessra is a plain file
    OpenCacheFolder,     // @/home/.cache/tessra exists, 0755
    Home,                // nothing more
};

// One row of the table. The three environment values keep nullptr (unset) apart from "" (set but
// empty), as getenv does.
struct FolderCase {
    const char* name;
    Setup setup;
    const char* runtimeDir;  // nullptr: unset
    const char* cacheHome;
    const char* home;
    const char* chosen;   // expected folder, "" for none
    const char* because;  // a phrase the rejection reasons must hold; "" when none are expected
};

// A reason can be expected even where a folder is chosen, since it tells why an earlier candidate
// was passed over: "run" is not absolute, so the cache folder is taken and "not an absolute path"
// is reported. The cache folder cases leave the runtime folder unset so that the choice reaches
// the cache, and expect no folder at all when that one is unfit.
const FolderCase kFolderCases[] = {
    {"runtime folder private and ours", Setup::PrivateRuntime, "@/run", nullptr, "@/home", "@/run", ""},
    {"trailing slash is dropped", Setup::PrivateRuntime, "@/run/", nullptr, "@/home", "@/run", ""},
    {"runtime unset", Setup::Home, nullptr, nullptr, "@/home", "@/home/.cache/tessra", "XDG_RUNTIME_DIR is unset"},
    {"runtime empty", Setup::Home, "", nullptr, "@/home", "@/home/.cache/tessra", "XDG_RUNTIME_DIR is unset"},
    {"runtime relative", Setup::Home, "run", nullptr, "@/home", "@/home/.cache/tessra", "not an absolute path"},
    {"runtime missing", Setup::Home, "@/run", nullptr, "@/home", "@/home/.cache/tessra", "No such file"},
    {"runtime a plain file", Setup::FileRuntime, "@/run", nullptr, "@/home", "@/home/.cache/tessra", "not a folder"},
    {"runtime a symbolic link", Setup::LinkedRuntime, "@/run", nullptr, "@/home", "@/home/.cache/tessra",
     "symbolic link"},
    {"runtime open to others", Setup::OpenRuntime, "@/run", nullptr, "@/home", "@/home/.cache/tessra",
     "mode 0755"},
    {"runtime of another user", Setup::ForeignRuntime, "@/run", nullptr, "@/home", "@/home/.cache/tessra",
     "another user"},
    {"cache home absolute", Setup::None, nullptr, "@/cache", "@/home", "@/cache/tessra", "unset"},
    {"cache home relative", Setup::Home, nullptr, "cache", "@/home", "@/home/.cache/tessra", "unset"},
    {"cache folder a symbolic link", Setup::LinkedCacheFolder, nullptr, nullptr, "@/home", "", "symbolic link"},
    {"cache folder a plain file", Setup::FileCacheFolder, nullptr, nullptr, "@/home", "", "not a folder"},
    {"cache folder open to others", Setup::OpenCacheFolder, nullptr, nullptr, "@/home", "", "mode 0755"},
    {"no home", Setup::None, nullptr, nullptr, nullptr, "", "neither XDG_CACHE_HOME nor HOME"},
    {"home missing", Setup::None, nullptr, nullptr, "@/home", "", "cannot create"},
};

// Replaces the first "@" only; text without one comes back as it is, so "run" stays relative and
// "" stays empty. The pattern must not be nullptr, which is why callers test for it first.
std::string expand(const char* pattern, const std::string& root) {
    std::string text = pattern;
    const size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, root);
    return text;
}

// The mode is set by chmod afterwards because the umask would cut down the mode given at creation.
// Parents created on the way keep their default mode. ASSERT_EQ returns without a value, so this
// function has to be void.
void makeFolder(const std::string& path, mode_t mode) {
    std::filesystem::create_directories(path);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Opening a stream for writing creates no folders, so the parent comes first.
void makeFile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

void prepare(Setup setup, const std::string& root) {
    const std::string cacheFolder = root + "/home/.cache/tessra";
    if (setup != Setup::None) makeFolder(root + "/home", 0755);
    switch (setup) {
        case Setup::None: break;
        case Setup::PrivateRuntime: makeFolder(root + "/run", 0700); break;
        case Setup::OpenRuntime: makeFolder(root + "/run", 0755); break;
        case Setup::ForeignRuntime:
            makeFolder(root + "/run", 0700);
            // The mode stays 0700, so the owner is the one thing wrong with this folder.
            ASSERT_EQ(chown((root + "/run").c_str(), 65534, 65534), 0);
            break;
        case Setup::FileRuntime: makeFile(root + "/run"); break;
        case Setup::LinkedRuntime:
            // The target is private and ours, so a refusal can only come from the link itself.
            makeFolder(root + "/real", 0700);
            ASSERT_EQ(symlink((root + "/real").c_str(), (root + "/run").c_str()), 0);
            break;
        case Setup::LinkedCacheFolder:
            makeFolder(root + "/real", 0700);
            // The link's parent must exist before symlink can place it there.
            makeFolder(root + "/home/.cache", 0700);
            ASSERT_EQ(symlink((root + "/real").c_str(), cacheFolder.c_str()), 0);
            break;
        case Setup::FileCacheFolder: makeFile(cacheFolder); break;
        case Setup::OpenCacheFolder: makeFolder(cacheFolder, 0755); break;
        case Setup::Home: break;
    }
}

TEST(InstanceLock, FolderIsAPrivateRuntimeFolderOrOurOwnInTheCache) {
    for (const FolderCase& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        // Only root can hand a folder to another user.
        if (c.setup == Setup::ForeignRuntime && geteuid() != 0) continue;
        const std::string root = makePrivateDir();
        ASSERT_FALSE(root.empty());
        prepare(c.setup, root);
        // These strings own the bytes that the environment's pointers refer to, so they must
        // outlive the call that makes the choice.
        const std::string runtimeDir = c.runtimeDir != nullptr ? expand(c.runtimeDir, root) : "";
        const std::string cacheHome = c.cacheHome != nullptr ? expand(c.cacheHome, root) : "";
        const std::string home = c.home != nullptr ? expand(c.home, root) : "";
        LockFolderEnvironment environment;
        environment.runtimeDir = c.runtimeDir != nullptr ? runtimeDir.c_str() : nullptr;
        environment.cacheHome = c.cacheHome != nullptr ? cacheHome.c_str() : nullptr;
        environment.home = c.home != nullptr ? home.c_str() : nullptr;

        const LockFolderChoice choice = chooseInstanceLockDirectory(environment);
        EXPECT_EQ(choice.directory, expand(c.chosen, root));
        // With no phrase expected the reasons must be wholly empty; otherwise the phrase may stand
        // anywhere among them.
        if (c.because[0] == '\0') EXPECT_EQ(choice.rejected, "");
        else EXPECT_NE(choice.rejected.find(c.because), std::string::npos) << choice.rejected;
        if (!choice.directory.empty()) {
            // Whatever was chosen takes the lock.
            InstanceLock lock;
            EXPECT_EQ(acquireInstanceLock(lock, choice.directory, "Tessra_Mutex"), InstanceLockResult::Acquired);
            releaseInstanceLock(lock);
            struct stat info {};
            // lstat looks at the entry itself, where stat would report the target of a link.
            ASSERT_EQ(lstat(choice.directory.c_str(), &info), 0);
            // The mask keeps the group and other bits: 0700 gives 0, while 0755 would give 055.
            EXPECT_EQ(info.st_mode & 077, 0u);
        }
        // Nothing is ever created through a link.
        EXPECT_FALSE(std::filesystem::exists(root + "/real/Tessra_Mutex.lock"));
        // Meant for the two setups with a link to @/real; in the others that folder does not exist
        // and the check holds by itself.
        EXPECT_FALSE(std::filesystem::exists(root + "/real/tessra"));
        std::filesystem::remove_all(root);
    }
}

// Taking the lock checks the folder on its own, without relying on chooseInstanceLockDirectory
// having been asked first.
TEST(InstanceLock, RefusesAFolderOthersCanWriteToAndSaysWhy) {
    const std::string dir = makePrivateDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    InstanceLock lock;
    std::string problem;
    EXPECT_EQ(acquireInstanceLock(lock, dir, "Tessra_Mutex", &problem), InstanceLockResult::Failed);
    EXPECT_NE(problem.find("mode 0777"), std::string::npos) << problem;
    // The refusal has to come before the lock file is created, not after.
    EXPECT_FALSE(std::filesystem::exists(dir + "/Tessra_Mutex.lock"));
    std::filesystem::remove_all(dir);
}

}  // namespace
