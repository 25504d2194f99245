// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_disk.h"

#include "path_walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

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

failure copy_image(const std::string &image, int to, const std::string &name) {
    const unique_fd from(open(image.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from)
        return failure::from_errno("cannot read the Debian board's disk " + image);
    if (!copy_sparse(from.get(), to))
        return failure::from_errno("cannot copy " + image + " to " + name);
    return {};
}

} // namespace

failure open_disk(const std::string &image, const std::string &kept, unique_fd &disk, bool fresh) {
    if (kept.empty()) {
        const char *tmp = getenv("TMPDIR");
        const std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
        // A file without a name: it goes when the last descriptor does.
        unique_fd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!fd)
            return failure::from_errno("cannot make the board's disk in " + folder);
        if (const failure failed = copy_image(image, fd.get(), "a disk in " + folder))
            return failed;
        disk = std::move(fd);
        return {};
    }
    // Another user's link or file in a shared folder is not the disk.
    char refused[message_size];
    bool made = false;
    unique_fd fd(open_unshared(kept.c_str(), O_RDWR, 0644, "the disk", refused, &made));
    if (!fd)
        return failure::refused_or_errno(refused, "cannot open the disk " + kept);
    if (!made && fresh)
        return failure("the disk " + kept +
                       " is there already: a resumed board starts from a copy of the saved one's");
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? failure("the disk " + kept + " is another board's right now")
                                    : failure::from_errno("cannot lock the disk " + kept);
    if (made) {
        if (const failure failed = copy_image(image, fd.get(), kept)) {
            unlink(kept.c_str());
            return failed;
        }
    }
    disk = std::move(fd);
    return {};
}
