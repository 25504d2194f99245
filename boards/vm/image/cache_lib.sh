# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# shellcheck shell=bash
# The cache of the board's heavy parts, outside the build tree and shared by
# every work tree of the machine; sourced by the scripts that keep entries
# there. An entry is a folder KIND-KEY, stamped on each use (its file
# "used"); entries unused for BOARD_KERNEL_CACHE_DAYS days (30) are removed.
# Stamps, copies out and removals are made under the cache's lock (its file
# "lock", descriptor 8); whoever makes an entry holds the entry's own lock
# (KIND-KEY.lock), and an entry whose lock is held is never removed.
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/board-tools
cache_days=${BOARD_KERNEL_CACHE_DAYS:-30}
mkdir -p "$cache_root"
exec 8>"$cache_root/lock"

# Each entry of a kind, "TIME NAME", the most recently used first: the time
# of its stamp or, for an entry made before stamps, of the mark that it is
# whole, or of the entry itself.
cache_last_uses() { # kind
    (cd "$cache_root" && find . -maxdepth 2 \( -path "./$1-*/used" -o -path "./$1-*/done" -o \
        \( -path "./$1-*" ! -path "./$1-*/*" -type d \) \) -printf '%P %T@\n') |
        awk '{ n = split($1, part, "/"); rank = n == 1 ? 0 : part[2] == "used" ? 2 : 1
               if (!(part[1] in best) || rank > best[part[1]]) { best[part[1]] = rank; at[part[1]] = $2 } }
             END { for (name in at) print at[name], name }' | sort -rn
}

# Whether a use at TIME is more than $cache_days whole days ago.
cache_unused() { # time
    ((${1%.*} <= EPOCHSECONDS - (cache_days + 1) * 86400))
}

# Removes an entry and its lock, unless it is being made; says why.
cache_remove() { # entry why
    exec 7>>"$1.lock"
    if flock -n 7; then
        echo "removing $2" >&2
        rm -rf "$1" "$1.lock"
    fi
    exec 7>&-
}

# With the cache's lock held: removes the entries of a kind other than KEPT
# that were not used for $cache_days days.
cache_remove_unused() { # kind kept what
    local time name
    while read -r time name; do
        name=$cache_root/$name
        if [[ $name != "$2" ]] && cache_unused "$time"; then
            cache_remove "$name" "$3 $name, unused for $cache_days days"
        fi
    done < <(cache_last_uses "$1")
}

# Entries that are made in a folder of their own and renamed into place
# once whole, so that no use sees half of one.

# Stamps an entry that exists, and removes the entries of its kind unused for
# $cache_days days and all but the COUNT most recently used, it among them;
# and what a maker of the kind that was killed left. The kind is the entry's
# name up to its last "-", or KIND, a pattern of the shell's.
cache_use() { # entry count what [kind]
    local entry=$1 count=$2 what=$3 kind=${4:-} new name time kept=0
    if [[ -z $kind ]]; then
        kind=${entry##*/}
        kind=${kind%-*}
    fi
    flock 8
    [[ -d $entry ]] && touch "$entry/used"
    while read -r time name; do
        name=$cache_root/$name
        kept=$((kept + 1))
        [[ $name == "$entry" ]] && continue
        if cache_unused "$time"; then
            cache_remove "$name" "$what $name, unused for $cache_days days"
        elif ((kept > count)); then
            cache_remove "$name" "$what $name, beyond the $count most recently used"
        fi
    done < <(cache_last_uses "$kind")
    for new in "$cache_root/new/$kind"-*/; do
        new=${new%/}
        [[ -d $new ]] || continue
        name=${new##*/}
        exec 7>>"$cache_root/${name%.*}.lock"
        flock -n 7 && rm -rf "$new"
        exec 7>&-
    done
    flock -u 8
}

# Copies an entry's files NAME... into FOLDER, each put in place whole, and
# fails if there is no such entry.
cache_fetch() { # entry folder name...
    local entry=$1 folder=$2 name
    shift 2
    flock -s 8
    if [[ ! -d $entry ]]; then
        flock -u 8
        return 1
    fi
    for name; do
        cp --reflink=auto --sparse=always "$entry/$name" "$folder/$name.cached" ||
            { echo "cannot copy $entry/$name" >&2; exit 1; }
    done
    flock -u 8
    for name; do
        mv "$folder/$name.cached" "$folder/$name"
    done
}

# Publishes FOLDER's files NAME... as an entry; if another build published
# the same entry meanwhile, that one stays.
cache_publish() { # entry folder name...
    local entry=$1 folder=$2 new name
    shift 2
    mkdir -p "$cache_root/new"
    new=$(mktemp -d "$cache_root/new/${entry##*/}.XXXXXX")
    for name; do
        cp --reflink=auto --sparse=always "$folder/$name" "$new/$name" ||
            { rm -rf "$new"; echo "cannot copy $folder/$name into the cache" >&2; exit 1; }
    done
    touch "$new/used"
    flock 8
    mv -T "$new" "$entry" 2>/dev/null || rm -rf "$new"
    flock -u 8
}
