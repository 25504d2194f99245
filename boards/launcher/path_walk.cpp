// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "path_walk.h"

#include "quote.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path.
constexpr int most_links = 40;

// A folder that every user may write in and only an entry's owner may
// remove from.
bool is_shared(const struct stat &folder) {
    // Both bits must be set: mode 1777, usual for /tmp, counts as shared, and 1755 does not.
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

bool own_or_root(uid_t uid) {
    return uid == geteuid() || uid == 0;
}

// Whether `entry`, a link or the file, found in `folder`, may be followed or
// used.
bool trusted(path_trust trust, const struct stat &folder, const struct stat &entry) {
    if (trust == path_trust::own_or_root)
        return own_or_root(entry.st_uid);
    // The same test as Linux's protected_symlinks, used here for files too. For user 1000 in a
    // shared folder of root, entries of 1000 and of root pass and one of user 1001 is refused.
    return entry.st_uid == geteuid() || !is_shared(folder) || entry.st_uid == folder.st_uid;
}

// `folder` and `name` joined; a folder of "" is the current one.
void join(text_room out, const char *folder, const char *name) {
    // "/" and "tmp" give "/tmp", not "//tmp"; "" and "x" give plain "x".
    if (folder[0] == '\0')
        out.say("%s", name);
    else
        out.say("%s%s%s", folder, strcmp(folder, "/") == 0 ? "" : "/", name);
}

// The folder above `folder`, in its text: the folder is reached through no
// link, so its text's last name is the one to drop.
void step_up(char *folder, size_t size) {
    const size_t length = strlen(folder);
    // Text that is already climbing has no name left to drop, so it grows: "" becomes ".." and
    // ".." becomes "../..". Otherwise "a/b" becomes "a", "a" becomes "", and "/a" becomes "/",
    // which stays "/" since the root is its own parent. Testing for "/.." keeps a name such as
    // "a.." from counting as a climb.
    const bool climbs =
        strcmp(folder, "..") == 0 || (length >= 3 && strcmp(folder + length - 3, "/..") == 0);
    if (folder[0] == '\0' || climbs) {
        const char *above = folder[0] == '\0' ? ".." : "/..";
        if (length + strlen(above) < size)
            memcpy(folder + length, above, strlen(above) + 1);
        return;
    }
    char *slash = strrchr(folder, '/');
    if (slash == nullptr)
        folder[0] = '\0';
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
}

enum class refused_entry { link, file, folder };

// Says why `entry`, owned by `uid`, was refused on the way to `path`.
void refuse(text_room error, path_trust trust, refused_entry kind, const char *what,
            const char *path, const char *entry, const char *folder, uid_t uid) {
    // Each quoted text gets at most a quarter of a message, so that a long path leaves room for
    // the words around it.
    char shown[message_size / 4];
    char entry_shown[message_size / 4];
    char folder_shown[message_size / 4];
    quote(shown, path, quote_form::name);
    quote(entry_shown, entry, quote_form::name);
    quote(folder_shown, folder, quote_form::name);
    const unsigned user = static_cast<unsigned>(uid);
    // Compares texts, not files: when the walk arrived under the very text the user gave, the
    // shorter wording without "leads to" is enough.
    const bool itself = strcmp(entry, path) == 0;
    // No wording for refused_entry::folder is needed in this branch, because path_walk refuses
    // folders only under own_or_root.
    if (trust == path_trust::shared_folders) {
        if (kind == refused_entry::link && itself)
            error.say("%s %s is a symbolic link of user %u in the shared folder %s; it is not "
                      "followed",
                      what, shown, user, folder_shown);
        else if (kind == refused_entry::link)
            error.say("%s %s leads through %s, a symbolic link of user %u in the shared folder "
                      "%s; it is not followed",
                      what, shown, entry_shown, user, folder_shown);
        else if (itself)
            error.say("%s %s belongs to user %u, in the shared folder %s; it is left as it is",
                      what, shown, user, folder_shown);
        else
            error.say("%s %s leads to %s, which belongs to user %u, in the shared folder %s; it "
                      "is left as it is",
                      what, shown, entry_shown, user, folder_shown);
        return;
    }
    if (kind == refused_entry::folder)
        error.say("%s %s lies in the folder %s, which belongs to user %u, not to you or root; it "
                  "is not used",
                  what, shown, entry_shown, user);
    else if (kind == refused_entry::link && itself)
        error.say("%s %s is a symbolic link of user %u, not of you or root; it is not followed",
                  what, shown, user);
    else if (kind == refused_entry::link)
        error.say("%s %s leads through %s, a symbolic link of user %u, not of you or root; it is "
                  "not followed",
                  what, shown, entry_shown, user);
    else if (itself)
        error.say("%s %s belongs to user %u, not to you or root; it is not used", what, shown,
                  user);
    else
        error.say("%s %s leads to %s, which belongs to user %u, not to you or root; it is not "
                  "used",
                  what, shown, entry_shown, user);
}

// The folder a walk is in: open, or the root, which is never opened by its
// name "/" but reached through the absolute paths of its entries. Under a
// user-mode emulator with its target's own root (qemu-arm -L), "/" would
// be that root, while an absolute path is the machine's unless the
// target's root has it, just as the program's own open() would find it.
struct walk_folder {
    int fd = -1; // -1: the root

    int open_entry(const char *name, int flags, mode_t mode = 0) const {
        if (fd >= 0)
            return openat(fd, name, flags, mode);
        char absolute[PATH_MAX];
        text_room(absolute).say("/%s", name);
        return open(absolute, flags, mode);
    }
    int make_entry(const char *name) const {
        if (fd >= 0)
            return mkdirat(fd, name, 0700);
        char absolute[PATH_MAX];
        text_room(absolute).say("/%s", name);
        return mkdir(absolute, 0700);
    }
    int status(struct stat *out) const {
        return fd >= 0 ? fstat(fd, out) : stat("/", out);
    }
    // Takes ownership of `folder` and closes the one held before. Entering the -1 of a failed open
    // looks the same as being in the root, so the caller has to check for it.
    void enter(int folder) {
        leave();
        fd = folder;
    }
    // There is no destructor: a walk ends either here, by way of fail, or by handing fd to
    // walked_path.
    void leave() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// Fails a walk: what it made goes, and errno is kept.
bool fail(walked_path *walked, walk_folder &folder) {
    // Closing and removing folders may both change errno, which is the caller's only reason when
    // no message was written.
    const int number = errno;
    folder.leave();
    if (walked->made[0] != '\0')
        remove_made_folders(walked->folder, walked->made);
    walked->folder_fd = -1;
    errno = number;
    return false;
}

} // namespace

// Walks `path` one name at a time, following links itself so that each can be judged in the folder
// where it lies. On success folder_fd is open on the last name's folder, and `exists` tells
// whether that name is there; the caller ends it with path_walk_end. On failure `error` holds a
// refusal, or is empty and errno has the reason.
bool path_walk(walked_path *walked, const char *path, path_trust trust, bool make_folders,
               const char *what, text_room error) {
    error.clear();
    walked->folder_fd = -1;
    walked->folder[0] = '\0';
    walked->name[0] = '\0';
    walked->exists = false;
    walked->making = false;
    walked->made[0] = '\0';
    // What is left to walk; a link's target takes the link's place in it.
    char rest[PATH_MAX];
    if (path[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    if (strlen(path) >= sizeof rest) {
        errno = ENAMETOOLONG;
        return false;
    }
    snprintf(rest, sizeof rest, "%s", path);
    walk_folder folder;
    int links = 0;
    int made_meanwhile = 0;
    size_t at = 0;
    bool from_the_start = true;
    char entry[PATH_MAX];
    for (;;) {
        struct stat status;
        // Runs at the beginning and again after a link with an absolute target; a relative path
        // starts from the current folder.
        if (from_the_start) {
            const bool absolute = rest[0] == '/';
            folder.leave();
            if (!absolute)
                folder.enter(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            snprintf(walked->folder, sizeof walked->folder, "%s", absolute ? "/" : "");
            // A failed open of "." must be caught before status() is asked, because fd -1 would
            // stand for the root.
            if ((!absolute && folder.fd < 0) || folder.status(&status) != 0)
                return fail(walked, folder);
            if (trust == path_trust::own_or_root && !own_or_root(status.st_uid)) {
                refuse(error, trust, refused_entry::folder, what, path, absolute ? "/" : ".",
                       walked->folder, status.st_uid);
                errno = EPERM;
                return fail(walked, folder);
            }
            at = 0;
            from_the_start = false;
        }
        while (rest[at] == '/')
            ++at;
        // A path that names a folder: the folder itself is the file.
        if (rest[at] == '\0') {
            // Reached for "/" or a link to it, where no name is left. A path like "a/" does not
            // come here, because its trailing slash is skipped and "a" counts as the last name.
            snprintf(walked->name, sizeof walked->name, ".");
            if (folder.status(&walked->status) != 0)
                return fail(walked, folder);
            walked->exists = true;
            break;
        }
        const size_t length = strcspn(rest + at, "/");
        memcpy(walked->name, rest + at, length);
        walked->name[length] = '\0';
        // Skipping repeated slashes now tells whether a name follows: in "a//b" the walk goes on
        // at index 3, while in "a/" nothing follows and "a" is last.
        size_t next = at + length;
        while (rest[next] == '/')
            ++next;
        const bool last = rest[next] == '\0';
        join(entry, walked->folder, walked->name);

        // O_PATH with O_NOFOLLOW opens the entry itself, even a link, and needs no right to read
        // it. The status and the link's target are then read from this descriptor, so they belong
        // to one entry even if the name is replaced meanwhile.
        const int fd = folder.open_entry(walked->name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && last)
            break; // the file is missing: it is to be made in this folder
        if (fd < 0 && errno == ENOENT && make_folders) {
            if (folder.make_entry(walked->name) == 0) {
                // Only the first folder made is noted; it is where remove_made_folders stops on
                // its way up. `at` has not moved, so the new folder is opened and checked like one
                // found there.
                if (walked->made[0] == '\0')
                    snprintf(walked->made, sizeof walked->made, "%s", entry);
                continue;
            }
            // Made meanwhile by another run, or planted: looked at again.
            if (errno == EEXIST && ++made_meanwhile < 100)
                continue;
            // errno now comes from the failed mkdir, and fd is still negative, so the walk fails
            // below with that reason. `making` tells the caller that making a folder was what
            // failed. The limit of 100 keeps a name that comes and goes from holding the loop
            // forever.
            walked->making = true;
        }
        // No folder can be made with a name too long for any.
        if (fd < 0 && errno == ENAMETOOLONG && make_folders && !last)
            walked->making = true;
        if (fd < 0)
            return fail(walked, folder);
        struct stat folder_status;
        if (fstat(fd, &status) != 0 || folder.status(&folder_status) != 0) {
            const int number = errno;
            close(fd);
            errno = number;
            return fail(walked, folder);
        }

        if (S_ISLNK(status.st_mode)) {
            if (!trusted(trust, folder_status, status)) {
                close(fd);
                refuse(error, trust, refused_entry::link, what, path, entry, walked->folder,
                       status.st_uid);
                errno = EPERM;
                return fail(walked, folder);
            }
            char target[PATH_MAX];
            // The 41st link fails with ELOOP, which also ends a circle of links. The empty name
            // makes readlinkat read the link that fd is open on, not one looked up by name again.
            const ssize_t got = ++links > most_links
                                    ? (errno = ELOOP, -1)
                                    : readlinkat(fd, "", target, sizeof target - 1);
            close(fd);
            if (got <= 0) {
                if (got == 0)
                    errno = ENOENT;
                return fail(walked, folder);
            }
            target[got] = '\0';
            char spliced[PATH_MAX];
            // The target replaces the link and all that was walked before it: in "a/l/c" with l
            // pointing to "x/y", the rest becomes "x/y/c", read from folder "a", which is still
            // held. An absolute target starts again from the root.
            const int used = snprintf(spliced, sizeof spliced, "%s%s", target, rest + at + length);
            // A cut text would name a different file, so a result that does not fit fails instead.
            if (used < 0 || static_cast<size_t>(used) >= sizeof spliced) {
                errno = ENAMETOOLONG;
                return fail(walked, folder);
            }
            memcpy(rest, spliced, static_cast<size_t>(used) + 1);
            at = 0;
            from_the_start = target[0] == '/';
            continue;
        }
        // Only the status of the file is kept, not a descriptor. Whoever opens it later by name
        // has to compare device and inode, as open_unshared does.
        if (last) {
            close(fd);
            if (!trusted(trust, folder_status, status)) {
                refuse(error, trust, refused_entry::file, what, path, entry, walked->folder,
                       status.st_uid);
                errno = EPERM;
                return fail(walked, folder);
            }
            walked->status = status;
            walked->exists = true;
            break;
        }
        if (!S_ISDIR(status.st_mode)) {
            close(fd);
            errno = ENOTDIR;
            return fail(walked, folder);
        }
        // Under own_or_root the folders on the way are judged too, since the owner of a folder can
        // replace what lies in it.
        if (trust == path_trust::own_or_root && !own_or_root(status.st_uid)) {
            close(fd);
            refuse(error, trust, refused_entry::folder, what, path, entry, walked->folder,
                   status.st_uid);
            errno = EPERM;
            return fail(walked, folder);
        }
        // The text follows the descriptor: ".." drops or adds a step, "." changes nothing, and
        // another name is appended. Links never get into it, because their targets were spliced in
        // before.
        if (strcmp(walked->name, "..") == 0)
            step_up(walked->folder, sizeof walked->folder);
        else if (strcmp(walked->name, ".") != 0)
            snprintf(walked->folder, sizeof walked->folder, "%s", entry);
        folder.enter(fd);
        at = next;
    }
    // -1 still stands for the root here, but callers pass folder_fd to openat and need a real
    // descriptor.
    if (folder.fd < 0)
        folder.enter(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0)
        return fail(walked, folder);
    walked->folder_fd = folder.fd;
    return true;
}

// Closes the folder and marks it closed, so a second call does nothing. Folders made by the walk
// stay.
void path_walk_end(walked_path *walked) {
    if (walked->folder_fd >= 0)
        close(walked->folder_fd);
    walked->folder_fd = -1;
}

// Gives the path as it was resolved, with the links followed replaced by their targets.
void walked_file(const walked_path *walked, text_room out) {
    join(out, walked->folder, walked->name);
}

bool may_use_in_folder(int folder_fd, const struct stat &file, const char *what,
                       const char *file_path, text_room error) {
    struct stat folder;
    if (fstat(folder_fd, &folder) != 0 || trusted(path_trust::shared_folders, folder, file))
        return true;
    char folder_path[PATH_MAX];
    snprintf(folder_path, sizeof folder_path, "%s", file_path);
    // The folder's name for the message comes from the text of the path: "a" gives ".", "/a" gives
    // "/" and "x/a" gives "x".
    char *slash = strrchr(folder_path, '/');
    if (slash == nullptr)
        snprintf(folder_path, sizeof folder_path, ".");
    else
        slash[slash == folder_path ? 1 : 0] = '\0';
    refuse(error, path_trust::shared_folders, refused_entry::file, what, file_path, file_path,
           folder_path, file.st_uid);
    return false;
}

int open_unshared(const char *path, int flags, mode_t mode, const char *what, text_room error,
                  bool *made) {
    // Whether to create is decided anew on each attempt from what the walk found, so the caller's
    // own creation flags are dropped.
    flags &= ~(O_CREAT | O_EXCL);
    for (int attempt = 0; attempt < 100; ++attempt) {
        walked_path walked;
        if (!path_walk(&walked, path, path_trust::shared_folders, false, what, error))
            return -1;
        int fd;
        if (walked.exists) {
            // The name may have been given to another file since the walk. O_NOFOLLOW fails with
            // ELOOP if it is now a link, and the comparison below catches any other replacement.
            fd = openat(walked.folder_fd, walked.name, flags | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            // What was opened must be what was looked at.
            if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != walked.status.st_dev ||
                            opened.st_ino != walked.status.st_ino)) {
                close(fd);
                path_walk_end(&walked);
                continue;
            }
        } else {
            // O_EXCL makes sure that the file is new: if someone else made it since the walk, this
            // fails with EEXIST, and the next attempt checks that file as an existing one.
            fd = openat(walked.folder_fd, walked.name,
                        flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        }
        const int number = errno;
        path_walk_end(&walked);
        // Removed, replaced or made in the meantime: walked again.
        if (fd < 0 && (number == ENOENT || number == EEXIST || number == ELOOP))
            continue;
        // `made` is written only on this return; after a failed walk or 100 lost attempts it keeps
        // its old value.
        if (made != nullptr)
            *made = fd >= 0 && !walked.exists;
        errno = number;
        return fd;
    }
    // The file kept changing through 100 attempts. `error` is empty, so callers report this errno.
    errno = EAGAIN;
    return -1;
}

// Climbs from `deepest` to `first` and removes folders on the way. With "a/b/c" and "a/b" it
// removes "a/b/c" and "a/b", then stops because "a" is shorter than `first`. rmdir takes only
// empty folders, so one that has gained an entry ends the climb.
void remove_made_folders(const char *deepest, const char *first) {
    if (first[0] == '\0')
        return;
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", deepest);
    const size_t first_length = strlen(first);
    // The deepest may never have been made, when making it failed.
    while (strlen(folder) >= first_length &&
           (rmdir(folder) == 0 || errno == ENOENT || errno == ENAMETOOLONG)) {
        char *slash = strrchr(folder, '/');
        // A single relative name has no folder above it in the text, so the climb is done.
        if (slash == nullptr)
            break;
        *slash = '\0';
    }
}
