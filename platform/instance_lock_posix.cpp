/*
 * Picks a private folder for the lock file and holds an exclusive flock on a file inside it. The
 * choice tries the runtime folder first and the cache folder second, gathering a reason for each
 * refusal; instanceLockDirectory feeds it the process's environment. acquireInstanceLock does not
 * rely on that choice: it opens the folder, repeats the type, owner and mode checks on the open
 * descriptor, then opens and locks the file relative to it. The descriptor kept in InstanceLock is
 * the lock, so it must stay open until releaseInstanceLock.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Without trailing slashes, which would make lstat follow a final link.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A path made only of slashes ends as "/", because the loop keeps the last character.
    return path;
}

std::string modeText(mode_t mode) {
    // The mask leaves at most 07777, so four digits and the NUL fit: a folder's 040755 prints as
    // "0755".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a folder with these attributes may not hold the lock; "" when it may.
// Anyone else who can write there could remove or replace the lock file.
std::string privateFolderProblem(const std::string& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    if (info.st_uid != geteuid()) return path + " belongs to another user";
    // A single group or other bit is enough to refuse: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) return path + " is open to other users (mode " + modeText(info.st_mode) + ")";
    return "";
}

std::string privateFolderProblem(const std::string& path) {
    struct stat info {};
    // lstat describes a final link itself; stat would describe its target and the link check could
    // not fire.
    if (lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    return privateFolderProblem(path, info);
}

void addReason(LockFolderChoice& choice, const std::string& reason) {
    if (!choice.rejected.empty()) choice.rejected += "; ";
    choice.rejected += reason;
}

// mkdir that treats "already there" as success; what is there is checked later.
bool makeFolder(const std::string& path, std::string& problem) {
    // mkdir makes one level, so a missing parent ends here with a reason.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    problem = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

// The cache folder's "tessra", created when missing; "" and a reason when unsafe.
std::string cacheLockFolder(const LockFolderEnvironment& environment, std::string& problem) {
    std::string base;
    if (isAbsolute(environment.cacheHome)) {
        base = withoutTrailingSlashes(environment.cacheHome);
    } else if (isAbsolute(environment.home)) {
        base = withoutTrailingSlashes(environment.home) + "/.cache";
    } else {
        problem = "neither XDG_CACHE_HOME nor HOME is an absolute path";
        return "";
    }
    // A base of "/" becomes "/tessra" rather than "//tessra".
    const std::string folder = (base == "/" ? "" : base) + "/tessra";
    // The base comes first, since its subfolder cannot be made without it.
    if (!makeFolder(base, problem) || !makeFolder(folder, problem)) return "";
    problem = privateFolderProblem(folder);
    return problem.empty() ? folder : "";
}

}  // namespace

LockFolderChoice chooseInstanceLockDirectory(const LockFolderEnvironment& environment) {
    LockFolderChoice choice;
    // An empty value counts as unset.
    if (environment.runtimeDir == nullptr || environment.runtimeDir[0] == '\0') {
        addReason(choice, "XDG_RUNTIME_DIR is unset");
    } else if (!isAbsolute(environment.runtimeDir)) {
        addReason(choice, "XDG_RUNTIME_DIR is not an absolute path");
    } else {
        const std::string runtimeDir = withoutTrailingSlashes(environment.runtimeDir);
        const std::string problem = privateFolderProblem(runtimeDir);
        if (problem.empty()) {
            choice.directory = runtimeDir;
            return choice;
        }
        addReason(choice, "XDG_RUNTIME_DIR: " + problem);
    }
    std::string problem;
    // The reason for passing over the runtime folder stays in rejected even when this one
    // succeeds, so callers must test directory, not rejected, for failure.
    choice.directory = cacheLockFolder(environment, problem);
    if (choice.directory.empty()) addReason(choice, problem);
    return choice;
}

LockFolderChoice instanceLockDirectory() {
    LockFolderEnvironment environment;
    // These pointers are borrowed from the environment, and pw_dir from getpwuid's own storage, so
    // they are used at once and not kept.
    environment.runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    environment.cacheHome = std::getenv("XDG_CACHE_HOME");
    environment.home = std::getenv("HOME");
    if (environment.home == nullptr) {
        const passwd* entry = getpwuid(geteuid());
        if (entry != nullptr) environment.home = entry->pw_dir;
    }
    return chooseInstanceLockDirectory(environment);
}

InstanceLockResult acquireInstanceLock(InstanceLock& lock, const std::string& directory,
                                       const std::string& name, std::string* problem) {
    // A lock already held is reported as acquired without looking at directory or name.
    if (lock.fd >= 0) return InstanceLockResult::Acquired;
    auto fail = [&](const std::string& why) {
        if (problem != nullptr) *problem = why;
        return InstanceLockResult::Failed;
    };
    if (directory.empty()) return fail("no folder for the lock file");
    // The file is opened relative to the folder checked here, so the folder
    // cannot be swapped for another between the check and the open.
    const int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return fail("cannot open " + directory + ": " + std::strerror(errno));
    struct stat info {};
    std::string why = fstat(folder, &info) == 0 ? privateFolderProblem(directory, info)
                                                : directory + ": " + std::strerror(errno);
    if (!why.empty()) {
        close(folder);
        return fail(why);
    }
    const std::string fileName = name + ".lock";
    const int fd = openat(folder, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Saved before close, which may overwrite errno.
    const int openError = errno;
    close(folder);
    if (fd < 0) return fail("cannot open " + directory + "/" + fileName + ": " + std::strerror(openError));
    // LOCK_NB turns a held lock into EWOULDBLOCK at once; without it a second copy would hang here
    // until the first one ends.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        close(fd);
        if (lockError == EWOULDBLOCK) return InstanceLockResult::HeldByAnother;
        return fail("cannot lock " + directory + "/" + fileName + ": " + std::strerror(lockError));
    }
    // Stored only once the lock is held, so each failure above leaves fd at -1.
    lock.fd = fd;
    return InstanceLockResult::Acquired;
}

void releaseInstanceLock(InstanceLock& lock) {
    if (lock.fd < 0) return;
    // The file stays on disk. Removing it could let one process lock the old file while another
    // creates and locks a new one of the same name.
    close(lock.fd);
    lock.fd = -1;
}
