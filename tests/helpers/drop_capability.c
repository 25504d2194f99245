// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Runs PROGRAM without one capability, even as root: the capability leaves
   the bounding set, so PROGRAM does not get it when it starts. CAPABILITY is
   net_admin or sys_boot, the two the board's driver asks for.
   usage: drop-capability CAPABILITY PROGRAM [ARG]... */
#include <linux/capability.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    static const struct {
        const char *name;
        int number;
    } capabilities[] = {{"net_admin", CAP_NET_ADMIN}, {"sys_boot", CAP_SYS_BOOT}};
    int number = -1;
    for (size_t i = 0; argc > 2 && i < sizeof capabilities / sizeof capabilities[0]; ++i)
        if (strcmp(argv[1], capabilities[i].name) == 0)
            number = capabilities[i].number;
    if (number < 0) {
        fprintf(stderr, "usage: drop-capability net_admin|sys_boot PROGRAM [ARG]...\n");
        return 2;
    }
    if (prctl(PR_CAPBSET_DROP, number, 0, 0, 0) != 0) {
        perror("drop-capability: PR_CAPBSET_DROP");
        return 2;
    }
    execv(argv[2], argv + 2);
    perror("drop-capability: execv");
    return 127;
}
