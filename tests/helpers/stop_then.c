// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Stops the board from a child process, then goes on in the parent, as a
   board that has not yet lost its power would: with "requests" it asks for a
   setting and a second stop and prints each "result=R errno=E"; with "halt"
   it has the kernel power off at once (magic SysRq o), which on a board that
   cannot power itself off halts it, as systemd-shutdown's last call does.
   usage: stop-then requests|halt */
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static int request(unsigned long number, void *record) {
    struct ifreq interface;
    memset(&interface, 0, sizeof interface);
    strcpy(interface.ifr_name, "egiga0");
    interface.ifr_data = record;
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    const int result = ioctl(handle, number, &interface);
    const int error = result == -1 ? errno : 0;
    close(handle);
    errno = error;
    return result;
}

static void stop(void) {
    uint8_t record[8] = {0, 1, 1, 0, 6, 1, 0, 0};
    const int result = request(0x89F9, record);
    printf("stop: result=%d errno=%d\n", result, result == -1 ? errno : 0);
}

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "requests") != 0 && strcmp(argv[1], "halt") != 0)) {
        fprintf(stderr, "usage: stop-then requests|halt\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        stop();
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (strcmp(argv[1], "halt") == 0) {
        /* reboot() would only end this run's PID namespace */
        const int trigger = open("/proc/sysrq-trigger", O_WRONLY);
        if (trigger < 0 || write(trigger, "o", 1) != 1) {
            perror("stop-then: /proc/sysrq-trigger");
            return 1;
        }
        pause();
        return 1;
    }
    printf("stopper: %s %d\n", WIFSIGNALED(status) ? "signal" : "exit",
           WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    uint8_t standby[12] = {0, 0, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0};
    const int result = request(0x89F0, standby);
    printf("setting: result=%d errno=%d\n", result, result == -1 ? errno : 0);
    stop();
    return 0;
}
