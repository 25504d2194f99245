#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
"""The packages' copyright files as a DEP-5 reader (python3-debian) reads
them: every file of each package resolves to the terms it is under, every
licence named has its text, each licence is spelt one way across the
packages, and board-vm's copyright names the terms of every member of its
image, as cpio -t lists them.

usage: copyright_check.py PACKAGE.deb|FOLDER... (a folder's packages)
"""
import fnmatch
import glob
import os
import re
import subprocess
import sys
import tempfile

try:
    from debian.copyright import Copyright
except ImportError:
    print("skipped: python3-debian is not installed")
    sys.exit(77)

OURS = "GPL-2.0-or-later"
# What each package's files are under: the first pattern that matches.
TERMS = {
    "board-tools": [("*", OURS)],
    "board-sim": [("*", OURS)],
    "board-tools-static": [("usr/sbin/*", OURS + " and MIT"), ("*", OURS)],
    "board-vm": [
        ("usr/lib/board-vm/zImage", "GPL-2.0-only"),
        ("usr/lib/board-vm/versatile-pb.dtb", "GPL-2.0-only"),
        # The image's terms are those of its members (check_image).
        ("usr/lib/board-vm/board.cpio", None),
        ("*", OURS),
    ],
}
# Other spellings of the licences the packages name.
SPELLINGS = {
    "GPL-2+": "GPL-2.0-or-later", "GPL-2.0+": "GPL-2.0-or-later",
    "GPL-2": "GPL-2.0-only", "GPL-2.0": "GPL-2.0-only",
    "LGPL-2.1+": "LGPL-2.1-or-later", "LGPL-2.1": "LGPL-2.1-only",
    "Expat": "MIT",
}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def names(synopsis):
    return [name for name in re.split(r"\s+(?:and|or)\s+|,\s*", synopsis) if name]


def deb_field(deb, field):
    return subprocess.run(["dpkg-deb", "-f", deb, field], check=True,
                          capture_output=True, text=True).stdout.strip()


def deb_files(deb):
    listing = subprocess.run(["dpkg-deb", "--contents", deb], check=True,
                             capture_output=True, text=True).stdout
    files = []
    for line in listing.splitlines():
        mode, path = line.split()[0], line.split()[5]
        if not mode.startswith("d"):
            files.append(path.removeprefix("./"))
    return files


def deb_file(deb, path, scratch):
    subprocess.run(["dpkg-deb", "-x", deb, scratch], check=True)
    return scratch + "/" + path


def check_image(package, copyright, cpio):
    """Each member of the image that holds something is named, with its
    terms, in the image's paragraph; each name there is a member."""
    paragraph = copyright.find_files_paragraph("usr/lib/board-vm/board.cpio")
    table = {}
    for line in (paragraph.comment or "").splitlines():
        # "PATTERN...: LICENCE and LICENCE", the table's lines.
        match = re.fullmatch(r"\s*(\S[^:]*):\s+([\w.+-]+(?: and [\w.+-]+)*)\s*", line)
        if match:
            for pattern in match.group(1).split():
                table[pattern] = match.group(2)
    if not table:
        fail(f"{package}: the image's paragraph names no members")
        return
    listing = subprocess.run(["cpio", "--quiet", "-tv"], stdin=open(cpio, "rb"),
                             check=True, capture_output=True, text=True).stdout
    members = subprocess.run(["cpio", "--quiet", "-t"], stdin=open(cpio, "rb"),
                             check=True, capture_output=True, text=True).stdout.split()
    used = set()
    allowed = set(names(paragraph.license.synopsis))
    for entry, member in zip(listing.splitlines(), members):
        if entry[0] in "dcb":
            continue  # folders and device nodes hold nothing
        matches = [pattern for pattern in table if fnmatch.fnmatchcase(member, pattern)]
        if len(matches) != 1:
            fail(f"{package}: image member {member} is named {len(matches)} times")
            continue
        used.update(matches)
        for name in names(table[matches[0]]):
            if name not in allowed:
                fail(f"{package}: {member} is under {name}, which the image's "
                     f"License ({paragraph.license.synopsis}) leaves out")
    for pattern in sorted(set(table) - used):
        fail(f"{package}: the copyright names {pattern}, which is not in the image")
    named = set()
    for terms in table.values():
        named.update(names(terms))
    for name in sorted(allowed - named):
        fail(f"{package}: the image's License names {name}, which no member is under")
    print(f"{package}: {len(used)} names cover the image's {len(members)} members")


debs = []
for argument in sys.argv[1:]:
    debs += sorted(glob.glob(os.path.join(argument, "*.deb"))) if os.path.isdir(argument) else [argument]
if not debs:
    print("FAIL: no packages")
    sys.exit(1)
spellings = {}
for deb in debs:
    package = deb_field(deb, "Package")
    with tempfile.TemporaryDirectory() as scratch:
        path = deb_file(deb, f"usr/share/doc/{package}/copyright", scratch)
        with open(path, encoding="utf-8") as text:
            copyright = Copyright(text, strict=True)
        texts = {p.license.synopsis for p in copyright.all_license_paragraphs()}
        for paragraph in copyright.all_files_paragraphs():
            if paragraph.license.text:
                texts.add(paragraph.license.synopsis)
        for path in deb_files(deb):
            paragraph = copyright.find_files_paragraph(path)
            wanted = next(terms for pattern, terms in TERMS[package]
                          if fnmatch.fnmatchcase(path, pattern))
            got = paragraph.license.synopsis if paragraph else None
            if wanted is None and got:
                continue
            if got != wanted:
                fail(f"{package}: {path} is under [{got}], not [{wanted}]")
        for paragraph in copyright.all_files_paragraphs():
            for name in names(paragraph.license.synopsis):
                spellings.setdefault(SPELLINGS.get(name, name), set()).add(name)
                if name not in texts:
                    fail(f"{package}: {name} is named, but its text is not given")
        if package == "board-vm":
            check_image(package, copyright,
                        scratch + "/usr/lib/board-vm/board.cpio")
        print(f"{package}: every file resolves to its terms")

for licence, spelt in sorted(spellings.items()):
    if len(spelt) > 1 or licence not in spelt:
        fail(f"{licence} is spelt {' and '.join(sorted(spelt))} across the packages")
if failures:
    print(f"{len(failures)} copyright failure(s)")
    sys.exit(1)
print("copyrights: as a DEP-5 reader reads them, right")
