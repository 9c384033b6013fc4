// The single-instance guard: an exclusive, non-blocking lock on a per-user
// lock file. The kernel drops the lock when the process ends, however it ends,
// so a crashed copy never blocks the next start.
//
// The lock file lives in a folder only this user can write to, so no other
// local user can hold, swap or pre-create it and keep Tessra from starting.
// That rules out any fixed name in a shared folder such as /tmp: whoever makes
// the name first owns it.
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

// The environment values the folder choice reads; null when unset. Passed in
// rather than read, so the choice can be tested without touching the
// process's environment.
struct LockFolderEnvironment {
    const char* runtimeDir = nullptr;  // XDG_RUNTIME_DIR
    const char* cacheHome = nullptr;   // XDG_CACHE_HOME
    const char* home = nullptr;        // HOME
};

struct LockFolderChoice {
    std::string directory;  // "" when no safe folder exists
    std::string rejected;   // why each folder passed over was refused, "; "-separated
};

// The first safe folder of:
//   1. $XDG_RUNTIME_DIR, as it is: absolute, a real directory (not a link),
//      ours and closed to group and others;
//   2. $XDG_CACHE_HOME/tessra when XDG_CACHE_HOME is absolute, else
//      $HOME/.cache/tessra (HOME absolute): the cache folder is created 0700
//      when missing, its "tessra" folder too, and that one must then pass the
//      same checks as the runtime folder.
LockFolderChoice chooseInstanceLockDirectory(const LockFolderEnvironment& environment);

// The choice for this process's environment (HOME falls back to the password
// database when unset).
LockFolderChoice instanceLockDirectory();

// Opens (creating, 0600) "<directory>/<name>.lock" and takes an exclusive
// flock on it without waiting. Neither the folder nor the file is reached
// through a symbolic link, and the folder must be ours and private. On
// Failed, *problem (when given) says what went wrong in a few words.
InstanceLockResult acquireInstanceLock(InstanceLock& lock, const std::string& directory,
                                       const std::string& name, std::string* problem = nullptr);

// Closes the lock file, which drops the lock. Safe on a lock never acquired.
void releaseInstanceLock(InstanceLock& lock);
