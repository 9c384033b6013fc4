#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// /tmp is shared with every user: the folder must be ours and private, or
// someone else could pre-create it and hold or swap our lock file.
bool isPrivateDirectoryOfOurs(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::string fallbackLockDirectory() {
    std::string path = "/tmp/tessra-" + std::to_string(geteuid());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return isPrivateDirectoryOfOurs(path) ? path : "";
}

}  // namespace

std::string instanceLockDirectory() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] == '/') return runtimeDir;
    return fallbackLockDirectory();
}

InstanceLockResult acquireInstanceLock(InstanceLock& lock, const std::string& directory,
                                       const std::string& name) {
    if (lock.fd >= 0) return InstanceLockResult::Acquired;
    if (directory.empty()) return InstanceLockResult::Failed;
    const std::string path = directory + "/" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLockResult::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = (errno == EWOULDBLOCK);
        close(fd);
        return held ? InstanceLockResult::HeldByAnother : InstanceLockResult::Failed;
    }
    lock.fd = fd;
    return InstanceLockResult::Acquired;
}

void releaseInstanceLock(InstanceLock& lock) {
    if (lock.fd < 0) return;
    close(lock.fd);
    lock.fd = -1;
}
