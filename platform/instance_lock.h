// The single-instance guard: an exclusive, non-blocking lock on a per-user
// lock file. The kernel drops the lock when the process ends, however it ends,
// so a crashed copy never blocks the next start.
#pragma once

#include <string>

// The name of the lock file and of the hand-off socket beside it, in
// instanceLockDirectory().
inline constexpr const char* kInstanceName = "Tessra_Mutex";

struct InstanceLock {
    int fd = -1;  // open lock file while held; -1 when not held
};

enum class InstanceLockResult {
    Acquired,       // this process is the one instance
    HeldByAnother,  // another live process holds the lock
    Failed,         // the lock file or its folder could not be used
};

// The folder that holds the lock file: $XDG_RUNTIME_DIR when it is set to an
// absolute path, otherwise a per-user folder in /tmp that is created 0700 and
// must be a real directory owned by us and closed to everyone else. "" when
// that folder cannot be made safe.
std::string instanceLockDirectory();

// Opens (creating, 0600) "<directory>/<name>.lock" and takes an exclusive
// flock on it without waiting.
InstanceLockResult acquireInstanceLock(InstanceLock& lock, const std::string& directory,
                                       const std::string& name);

// Closes the lock file, which drops the lock. Safe on a lock never acquired.
void releaseInstanceLock(InstanceLock& lock);
