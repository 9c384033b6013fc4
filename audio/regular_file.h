// Opening a file named by a walk, a playlist, a drop or another program for
// reading. Such a name may stand for anything by the time it is opened: a
// FIFO (whose open waits for a writer for ever), a device, a terminal. So the
// open never waits and never takes a controlling terminal, and only a regular
// file is kept, judged by what was opened rather than by the name.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Opens `name` (relative to the folder `folderFd`, or AT_FDCWD) for reading
// and returns its descriptor in blocking mode, with `info` filled in; -1 when
// it cannot be opened (errno says why) or is no regular file (then `info`
// holds what it is and errno is EINVAL).
inline int openRegularFileAt(int folderFd, const char* name, struct stat& info) {
    info = {};
    const int fd = openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0) {
        const int why = errno;
        close(fd);
        errno = why;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (!S_ISREG(info.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
