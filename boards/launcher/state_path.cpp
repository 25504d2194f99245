// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "state_path.h"

#include "path_walk.h"
#include "quote.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char state_file_what[] = "the state file";

// The folder that `path` lies in, or "" when it is the current one or the root.
void folder_of(const char *path, char *folder, size_t size) {
    // A path without a slash, or whose last slash is its first character, gives "": "/a/b/state"
    // gives "/a/b", while "state" and "/state" both give "".
    snprintf(folder, size, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash == nullptr || slash == folder)
        folder[0] = '\0';
    else
        *slash = '\0';
}

// Why the walk to the state file at `path` stopped, with errno as it left it.
void walk_failed(const walked_path &walked, const char *path, text_room error) {
    // Saved first, since the calls below may change errno before strerror turns it into text.
    const int number = errno;
    char quoted[message_size];
    if (walked.making) {
        char where[PATH_MAX];
        walked_file(&walked, where);
        quote(quoted, where, quote_form::name);
        error.say("cannot make the folder %s for the state file: %s", quoted, strerror(number));
        return;
    }
    char shown[message_size];
    quote(shown, path, quote_form::name);
    // A folder on the way that cannot be entered is named as such, not as
    // one that is missing.
    if (number == EACCES) {
        quote(quoted, walked.folder, quote_form::name);
        error.say("cannot reach the state file %s: cannot enter the folder %s: %s", shown, quoted,
                  strerror(number));
        return;
    }
    error.say("cannot reach the state file %s: %s", shown, strerror(number));
}

// Takes the folder that a walk reached as the place's, with the state
// file's name and path there.
void adopt(state_place *place, walked_path &walked) {
    // The descriptor changes owner here: the place closes it from now on, and -1 keeps the walk
    // from naming it too.
    place->folder = owned_fd(walked.folder_fd);
    walked.folder_fd = -1;
    text_room(place->name).say("%s", walked.name);
    walked_file(&walked, place->path);
    quote(place->shown, place->path, quote_form::name);
    // A place can be reached more than once, so the first folder recorded stays: a later walk may
    // find that folder already there and must not overwrite the record that state_place_end uses.
    if (place->made_folder[0] == '\0')
        text_room(place->made_folder).say("%s", walked.made);
}

} // namespace

// An empty variable counts as unset, and a relative XDG_STATE_HOME or HOME is passed over, so only
// the launcher's own variable can give a relative path.
bool board_state_path(text_room path, const board_launcher &launcher, text_room error) {
    const char *named = getenv(launcher.state_variable);
    if (named != nullptr && named[0] != '\0') {
        // Equality is refused too, to leave room for the terminating null: a room of 4096 bytes
        // takes at most 4095.
        if (strlen(named) >= path.size()) {
            error.say("the state file's path in %s is too long (%zu bytes)",
                      launcher.state_variable, strlen(named));
            return false;
        }
        path.say("%s", named);
        return true;
    }
    const char *xdg = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/')
        path.say("%s/%s/state", xdg, launcher.name);
    else if (home != nullptr && home[0] == '/')
        path.say("%s/.local/state/%s/state", home, launcher.name);
    else {
        error.say("no state file: set %s, XDG_STATE_HOME or HOME", launcher.state_variable);
        return false;
    }
    return true;
}

// Comes before the first state_place_reach, because adopt records a made folder only while
// made_folder is empty.
bool state_place_begin(state_place *place, const char *path, text_room error) {
    place->folder.reset();
    place->name[0] = '\0';
    place->made_folder[0] = '\0';
    if (strlen(path) >= sizeof place->path) {
        snprintf(place->shown, sizeof place->shown, "(none)");
        error.say("the state file's path is too long (%zu bytes; at most %zu)", strlen(path),
                  sizeof place->path - 1);
        return false;
    }
    snprintf(place->path, sizeof place->path, "%s", path);
    quote(place->shown, place->path, quote_form::name);
    return true;
}

// True does not mean that the folder is open: without make_folders, a missing folder also gives
// true and leaves place->folder as it was, so callers must check it.
bool state_place_reach(state_place *place, const char *path, bool make_folders, text_room error) {
    walked_path walked;
    if (path_walk(&walked, path, path_trust::shared_folders, make_folders, state_file_what,
                  error)) {
        adopt(place, walked);
        return true;
    }
    // The walk has already explained this failure, so its message stands. Otherwise errno holds
    // the reason, and nothing may disturb it before it is read below.
    if (!error.empty())
        return false;
    if (errno == ENOENT && !make_folders)
        return true;
    walk_failed(walked, path, error);
    return false;
}

void state_place_end(state_place *place, bool keep_made) {
    place->folder.reset();
    if (keep_made)
        return;
    // Cleanup gets both ends of the chain: the folder that holds the state file and the topmost
    // one made on the way to it.
    char folder[sizeof place->path];
    folder_of(place->path, folder, sizeof folder);
    remove_made_folders(folder, place->made_folder);
    place->made_folder[0] = '\0';
}

// A regular file would also end up at the last answer, so callers test S_ISREG first, as refuse
// does for the lock.
const char *file_type(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a fifo";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}
