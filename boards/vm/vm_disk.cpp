// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const std::string &what) {
    return what + ": " + strerror(errno);
}

// Copies what `from` holds into the empty `to`, leaving its holes holes: a
// clone where the filesystem shares blocks, else the data ranges alone.
bool copy_sparse(int from, int to) {
    if (ioctl(to, FICLONE, from) == 0)
        return true;
    struct stat status;
    if (fstat(from, &status) != 0)
        return false;
    off_t data = 0;
    for (;;) {
        data = lseek(from, data, SEEK_DATA);
        if (data < 0)
            break;
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            return false;
        while (data < hole) {
            off_t at = data;
            const ssize_t copied =
                copy_file_range(from, &data, to, &at, static_cast<size_t>(hole - data), 0);
            if (copied <= 0)
                return false;
        }
    }
    // Past the last data the rest is one hole; SEEK_DATA says so with ENXIO.
    return errno == ENXIO && ftruncate(to, status.st_size) == 0;
}

int copy_of(const std::string &image, int to, const std::string &name, std::string &error) {
    const int from = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        error = failure("cannot read the Debian board's disk " + image);
        return -1;
    }
    const bool copied = copy_sparse(from, to);
    if (!copied)
        error = failure("cannot copy " + image + " to " + name);
    close(from);
    if (!copied) {
        close(to);
        return -1;
    }
    return to;
}

} // namespace

int open_disk(const std::string &image, const std::string &kept, std::string &error) {
    if (kept.empty()) {
        const char *tmp = getenv("TMPDIR");
        const std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
        // A file without a name: it goes when the last descriptor does.
        const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = failure("cannot make the board's disk in " + folder);
            return -1;
        }
        return copy_of(image, fd, "a disk in " + folder, error);
    }
    int fd = open(kept.c_str(), O_RDWR | O_CLOEXEC);
    const bool made = fd < 0 && errno == ENOENT;
    if (made)
        fd = open(kept.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = failure("cannot open the disk " + kept);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the disk " + kept + " is another board's right now"
                                     : failure("cannot lock the disk " + kept);
        close(fd);
        return -1;
    }
    if (!made)
        return fd;
    if (copy_of(image, fd, kept, error) < 0) {
        unlink(kept.c_str());
        return -1;
    }
    return fd;
}
