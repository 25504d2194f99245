#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Checks the Debian packages made of a host build (and of the board's build,
# when given): their names, fields and contents; installs the host package
# into a scratch root and runs tools from it; then checks `cmake --install`
# with DESTDIR and a prefix. lintian must find no error and no warning in any
# package; without lintian the rest is checked and the test reports a skip.
# The packages are those make_packages.sh made, in HOST_PACKAGES and
# BOARD_PACKAGES.
# usage: package_check.sh VERSION HOST_BUILD HOST_PACKAGES [BOARD_PACKAGES]
set -euo pipefail
version=$1 host=$2 host_packages=$3 board=${4:-}
tools=(byte-command clock-read disk-standby speed-control stop-request temperature-read)
for needed in cpack dpkg dpkg-deb dpkg-shlibdeps readelf; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
have_lintian=yes
command -v lintian >/dev/null || have_lintian=
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"
. "$(dirname "$0")/boot_files.sh"

doc_contents() { # package
    printf '%s\n' ./usr/share/doc/ "./usr/share/doc/$1/" "./usr/share/doc/$1/changelog.gz" \
        "./usr/share/doc/$1/copyright"
}

tools_contents() {
    printf '%s\n' ./usr/ ./usr/sbin/ ./usr/share/ ./usr/share/man/ ./usr/share/man/man8/
    doc_contents board-tools
    printf '%s\n' ./usr/share/lintian/ ./usr/share/lintian/overrides/ ./usr/share/lintian/overrides/board-tools
    for tool in "${tools[@]}"; do printf './usr/sbin/%s\n./usr/share/man/man8/%s.8.gz\n' "$tool" "$tool"; done
    boot_contents
}

contents() {
    dpkg-deb --contents "$1" | awk '{print $6}' | sort
}

# lintian finds no error or warning; its changelog's newest entry is this version.
check_debian_policy() { # deb package
    local deb=$1 package=$2
    if [ -n "$have_lintian" ]; then
        lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian on $(basename "$deb")"
    fi
    local newest
    newest=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$package/changelog.gz" |
        gzip -dc | head -n 1)
    expect "$deb changelog" "board-tools ($version) unstable; urgency=medium" "$newest"
}

check_tools_package() { # deb architecture machine
    local deb=$1 arch=$2 machine=$3
    [ -f "$deb" ] || { fail "no package $deb"; return; }
    expect "$deb Package" board-tools "$(dpkg-deb -f "$deb" Package)"
    expect "$deb Version" "$version" "$(dpkg-deb -f "$deb" Version)"
    expect "$deb Architecture" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
    [[ "$(dpkg-deb -f "$deb" Depends)" =~ ^libc6\ \(\>=\ 2\.[0-9]+\)$ ]] ||
        fail "$deb Depends: [$(dpkg-deb -f "$deb" Depends)]"
    # Either build takes the other's place; the tools serve any architecture.
    for field in Multi-Arch:foreign Conflicts:board-tools-static Replaces:board-tools-static; do
        expect "$deb ${field%%:*}" "${field#*:}" "$(dpkg-deb -f "$deb" "${field%%:*}")"
    done
    expect "$deb contents" "$(tools_contents | sort)" "$(contents "$deb")"
    # The units and the hook where this machine's systemd keeps its own, so
    # that dpkg owns the paths that systemctl shows.
    if pkg-config --exists systemd 2>/dev/null; then
        local folder
        for folder in "$(pkg-config --variable=systemdsystemunitdir systemd)/board-clock.service" \
            "$(pkg-config --variable=systemdshutdowndir systemd)/board-stop"; do
            grep -qx "\.$folder" <<<"$(contents "$deb")" || fail "$deb has no $folder"
        done
    fi
    local unpacked=$scratch/unpacked-$arch
    dpkg-deb -x "$deb" "$unpacked"
    for tool in "${tools[@]}"; do
        local header
        header=$(readelf -hSW "$unpacked/usr/sbin/$tool")
        grep -q "Machine: *$machine" <<<"$header" || fail "$tool in $deb is not built for $machine"
        grep -q '\.symtab' <<<"$header" && fail "$tool in $deb is not stripped"
    done
    check_debian_policy "$deb" board-tools
    echo "checked $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
}

# The host's packages.
host_arch=$(dpkg --print-architecture)
cp -R "$host_packages" "$scratch/host"
check_tools_package "$scratch/host/board-tools_${version}_${host_arch}.deb" "$host_arch" \
    "$(readelf -h "$host/bin/clock-read" | sed -n 's/ *Machine: *//p')"
sim_deb=$scratch/host/board-sim_${version}_${host_arch}.deb
expect "board-sim contents" \
    "$( (printf '%s\n' ./usr/ ./usr/bin/ ./usr/bin/board-sim ./usr/lib/ ./usr/lib/board-sim/ \
        ./usr/lib/board-sim/libboard-sim.so ./usr/share/ ./usr/share/man/ ./usr/share/man/man1/ \
        ./usr/share/man/man1/board-sim.1.gz; doc_contents board-sim) | sort)" \
    "$(contents "$sim_deb")"
check_debian_policy "$sim_deb" board-sim
[[ "$(dpkg-deb -f "$sim_deb" Depends)" == *"libc6 (>="* ]] ||
    fail "board-sim Depends: [$(dpkg-deb -f "$sim_deb" Depends)]"

# Our Depends agrees with what dpkg-shlibdeps finds for the host's tools.
mkdir -p "$scratch/shlibdeps/debian"
printf 'Source: board-tools\n\nPackage: board-tools\nArchitecture: any\n' \
    >"$scratch/shlibdeps/debian/control"
binaries=()
for tool in "${tools[@]}"; do binaries+=("$host/bin/$tool"); done
shlibdeps=$(cd "$scratch/shlibdeps" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null)
expect "Depends against dpkg-shlibdeps" "shlibs:Depends=$(dpkg-deb -f \
    "$scratch/host/board-tools_${version}_${host_arch}.deb" Depends)" "$shlibdeps"

# Installed into a scratch root, the tools run; so does the simulator with them.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends --log=/dev/null -i \
    "$scratch/host/board-tools_${version}_${host_arch}.deb" >/dev/null
expect "installed package" "ii board-tools" \
    "$(dpkg --root="$root" -l board-tools | awk '/^ii/ {print $1, $2}')"
if [ ! -e /sys/class/net/egiga0 ]; then
    expect "installed clock-read" "Sun ??? 0 00:00:00 2000|ioctl: No such device|0" \
        "$("$root/usr/sbin/clock-read" 2>"$scratch/err")|$(cat "$scratch/err")|$?"
fi
dpkg-deb -x "$sim_deb" "$root"
expect "installed board-sim with installed temperature-read" "41 C  105 F" \
    "$("$root/usr/bin/board-sim" --state "$scratch/state" temperature-read)"

# cmake --install honours the prefix and DESTDIR, the simulator apart.
DESTDIR=$scratch/destdir cmake --install "$host" --prefix /opt/board --component tools >/dev/null
for tool in "${tools[@]}"; do
    [ -x "$scratch/destdir/opt/board/sbin/$tool" ] || fail "install: no /opt/board/sbin/$tool"
    [ -f "$scratch/destdir/opt/board/share/man/man8/$tool.8.gz" ] || fail "install: no $tool.8.gz"
done
[ -e "$scratch/destdir/opt/board/bin/board-sim" ] && fail "install: board-sim came with the tools"
DESTDIR=$scratch/destdir cmake --install "$host" --prefix /opt/board --component simulator >/dev/null
expect "board-sim installed under a prefix" "0 C  32 F" \
    "$("$scratch/destdir/opt/board/bin/board-sim" --state "$scratch/state2" --set celsius=0 \
        "$scratch/destdir/opt/board/sbin/temperature-read")"

# The board's package.
if [ -n "$board" ]; then
    cp -R "$board" "$scratch/board"
    check_tools_package "$scratch/board/board-tools_${version}_armel.deb" armel ARM
    [ -e "$scratch/board/board-sim_${version}_armel.deb" ] && fail "board-sim packaged for the board"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures package failure(s)"
    exit 1
fi
echo "packages and installation check out"
if [ -z "$have_lintian" ]; then
    echo "skipped: lintian is not installed, so the packages were not linted"
    exit 77
fi
