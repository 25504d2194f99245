// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* A hostile user of the egiga0 driver's controls: PROCESSES processes at once
   each make COUNT uses of a random control: a read in chunks of random sizes,
   or a write of a random text (rules, settings, garbage, a NUL in it, at an
   offset), or a second open of a control while another is held. The stop
   control is only read: what a stop does is another test's. With "failing",
   each process marks itself for the kernel's fault injection (make-it-fail)
   for those uses alone. Prints "uses=N" and, per process, the count of each
   errno seen.
   usage: control-hostile SEED PROCESSES COUNT [failing] */
#include "hostile_caller.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define CONTROLS "/sys/kernel/debug/egiga0/"

static const char *const controls[] = {"state", "refuse",      "result", "reply",
                                       "log",   "log_dropped", "stop"};
#define CONTROL_COUNT (sizeof controls / sizeof controls[0])
#define WRITABLE (CONTROL_COUNT - 1)

/* Texts a writer sends; some are refused, which is as hostile as any. */
static const char *const texts[] = {
    "clock=EIO\n",
    "standby:1=ENODEV,speed:2=EPERM,temperature=EACCES",
    "clock=5\nspeed:2=-22\n",
    "standby:3=0102030405060708090a0b0c\n",
    "celsius=50\nprogram_speed=2500\n",
    "reset\n",
    "clock=system\n",
    "",
    "clock\n",
    "speed:257=EPERM",
    "clock=512",
    "#only a comment\n",
    "standby_timeout=99999999999999999999\n",
};

static void count_error(unsigned *errors) {
    if (errno < 256)
        ++errors[errno];
}

static void use_once(unsigned *errors) {
    static char chunk[4096 + 64];
    const unsigned which = hostile_next() % (hostile_next() % 2 ? WRITABLE : CONTROL_COUNT);
    char path[64];
    snprintf(path, sizeof path, CONTROLS "%s", controls[which]);
    const int writing = which < WRITABLE && hostile_next() % 2;
    const int fd = open(path, writing ? O_WRONLY : O_RDONLY);
    if (fd < 0) {
        count_error(errors);
        return;
    }
    if (!writing) {
        /* A second reader of another control meanwhile. */
        const int other = hostile_next() % 4 == 0 ? open(CONTROLS "state", O_RDONLY) : -1;
        for (ssize_t got = 1; got > 0;) {
            got = read(fd, chunk, 1 + hostile_next() % 512);
            if (got < 0)
                count_error(errors);
        }
        if (other >= 0)
            close(other);
        close(fd);
        return;
    }
    size_t length;
    switch (hostile_next() % 4) {
    case 0: /* garbage, NULs and all */
        length = hostile_next() % sizeof chunk;
        for (size_t i = 0; i < length; ++i)
            chunk[i] = (char)hostile_next();
        break;
    default: {
        const char *text = texts[hostile_next() % (sizeof texts / sizeof texts[0])];
        length = strlen(text);
        memcpy(chunk, text, length);
    }
    }
    if (hostile_next() % 8 == 0 && lseek(fd, (off_t)(1 + hostile_next() % 64), SEEK_SET) < 0)
        count_error(errors);
    if (write(fd, chunk, length) < 0)
        count_error(errors);
    close(fd);
}

static int worker(unsigned seed, unsigned count, int failing, unsigned *errors) {
    hostile_seed(seed);
    /* Its memory all in place first: a page fault of its own that met an
       injected failure would end it, and test nothing of the driver. */
    if (failing && (mlockall(MCL_CURRENT | MCL_FUTURE) != 0 || hostile_mark_failing("1") != 0))
        return 1;
    for (unsigned i = 0; i < count; ++i)
        use_once(errors);
    return failing && hostile_mark_failing("0") != 0;
}

int main(int argc, char **argv) {
    return hostile_main(argc, argv, "control-hostile", "uses", worker);
}
