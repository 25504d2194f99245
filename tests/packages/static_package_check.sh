#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Checks the static build's packages, as make_packages.sh made them in
# PACKAGES: the .deb's fields and contents, that it takes the place of an
# installed board-tools, and lintian's verdict; the tarball's contents; and in
# both, that the tools are static, stripped and run (under EMULATOR) from
# where they were unpacked.
# usage: static_package_check.sh VERSION PACKAGES EMULATOR...
set -euo pipefail
version=$1 packages=$2
shift 2
emulator=("$@")
tools=(byte-command clock-read disk-standby speed-control stop-request temperature-read)
for needed in cpack dpkg dpkg-deb readelf tar; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"
. "$(dirname "$0")/boot_files.sh"

# Below PREFIX: the tools, their pages, and the copyrights and changelog.
files_below() { # prefix
    local prefix=$1 doc=$1/share/doc/board-tools-static
    printf '%s\n' "$prefix/sbin/" "$prefix/share/" "$prefix/share/man/" "$prefix/share/man/man8/" \
        "$prefix/share/doc/" "$doc/" "$doc/copyright" "$doc/copyright.musl" "$doc/changelog.gz"
    for tool in "${tools[@]}"; do
        printf '%s\n' "$prefix/sbin/$tool" "$prefix/share/man/man8/$tool.8.gz"
    done
}

check_binaries() { # folder what
    for tool in "${tools[@]}"; do
        local binary=$1/$tool
        grep -q 'Machine: *ARM$' <<<"$(readelf -h "$binary")" || fail "$tool in $2 is not for ARM"
        readelf -lW "$binary" | grep -qE '^ *(INTERP|DYNAMIC) ' && fail "$tool in $2 is not static"
        grep -q '\.symtab' <<<"$(readelf -SW "$binary")" && fail "$tool in $2 is not stripped"
    done
    # Nothing of this machine's libraries is needed to run them.
    expect "temperature-read from $2" "0 C  32 F" \
        "$("${emulator[@]}" "$1/temperature-read" 2>/dev/null)"
}

cp -R "$packages" "$scratch/packages"

deb=$scratch/packages/board-tools-static_${version}_armel.deb
if [ -f "$deb" ]; then
    for field in Package:board-tools-static Version:"$version" Architecture:armel \
        "Provides:board-tools (= $version)" Conflicts:board-tools Replaces:board-tools Depends: \
        Pre-Depends: Multi-Arch:foreign; do
        expect "$(basename "$deb") ${field%%:*}" "${field#*:}" "$(dpkg-deb -f "$deb" "${field%%:*}")"
    done
    # musl, with the version it was built with.
    expect "$(basename "$deb") Static-Built-Using" \
        "$(dpkg-query -W -f='${source:Package} (= ${source:Version})' musl-dev:armel)" \
        "$(dpkg-deb -f "$deb" Static-Built-Using)"
    expect "$(basename "$deb") contents" "$( (echo ./usr/ && files_below ./usr && boot_contents &&
        printf '%s\n' ./usr/share/lintian/ ./usr/share/lintian/overrides/ \
            ./usr/share/lintian/overrides/board-tools-static) | sort -u)" \
        "$(dpkg-deb --contents "$deb" | awk '{print $6}' | sort)"
    dpkg-deb -x "$deb" "$scratch/deb"
    check_binaries "$scratch/deb/usr/sbin" "$(basename "$deb")"

    # Installed where board-tools is, it takes its place and its files.
    mkdir -p "$scratch/old/DEBIAN" "$scratch/old/usr/sbin"
    printf 'Package: board-tools\nVersion: 0.9\nArchitecture: all\nMaintainer: nobody <nobody@board-tools.invalid>\nDescription: the tools, as they were\n' \
        >"$scratch/old/DEBIAN/control"
    printf '#!/bin/sh\necho old\n' >"$scratch/old/usr/sbin/clock-read"
    chmod 755 "$scratch/old/usr/sbin/clock-read"
    dpkg-deb --root-owner-group -b "$scratch/old" "$scratch/old.deb" >/dev/null
    root=$scratch/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    dpkg_root=(dpkg --root="$root" --force-not-root --force-script-chrootless --force-architecture
        --log=/dev/null)
    "${dpkg_root[@]}" -i "$scratch/old.deb" >/dev/null
    "${dpkg_root[@]}" -i "$deb" >/dev/null 2>"$scratch/dpkg-err" || fail "dpkg -i: $(cat "$scratch/dpkg-err")"
    expect "installed packages" "ii board-tools-static:armel" \
        "$("${dpkg_root[@]}" -l | awk '/^[a-z][a-z] / {print $1, $2}')"
    check_binaries "$root/usr/sbin" "the installed package"

    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>"$scratch/lintian-err" ||
            fail "lintian: $(cat "$scratch/lintian" "$scratch/lintian-err")"
    else
        echo "lintian is not installed: its verdict is not checked"
    fi
    echo "checked $(basename "$deb")"
else
    fail "no package $deb"
fi

archive=$scratch/packages/board-tools-static-${version}-armel.tar.gz
if [ -f "$archive" ]; then
    expect "$(basename "$archive") contents" "$(files_below . | sort)" \
        "$(tar -tzf "$archive" | sed 's|^|./|' | sort)"
    mkdir "$scratch/prefix"
    tar -xzf "$archive" -C "$scratch/prefix"
    check_binaries "$scratch/prefix/sbin" "$(basename "$archive")"
    echo "checked $(basename "$archive")"
else
    fail "no archive $archive"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures static package failure(s)"
    exit 1
fi
echo "static packages check out"
