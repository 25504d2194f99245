// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Runs PROGRAM with the descriptors FDS closed (comma-separated, or "-" for
   none), traced, and once it has ended prints what it wrote where and on
   which descriptor it made its private requests, as the kernel saw them:
     write fd=N to=WHAT             for each write, writev, send...
     ioctl fd=N request=0xR to=WHAT for each request from 0x89f0 to 0x89ff
     status=exit N | status=signal N
   WHAT is what the descriptor was at that moment: socket, pipe, closed, or the
   path of a file. A test sees by it whether a tool ever wrote into its own
   socket. PROGRAM's own output comes first, on the streams left open.
   usage: syscall-watch FDS PROGRAM [ARG]... */
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PTRACE_SYSCALL_INFO_ENTRY
#define PTRACE_SYSCALL_INFO_ENTRY 1
#endif

/* The kernel's struct ptrace_syscall_info, whose name the libcs spell apart. */
struct syscall_info {
    uint8_t op;
    uint8_t pad[3];
    uint32_t arch;
    uint64_t instruction_pointer;
    uint64_t stack_pointer;
    union {
        struct {
            uint64_t nr;
            uint64_t args[6];
        } entry;
        struct {
            int64_t rval;
            uint8_t is_error;
        } exit;
    } call;
};

static const long write_calls[] = {
    SYS_write,    SYS_writev, SYS_pwrite64, SYS_sendto, SYS_sendmsg,
#ifdef SYS_send
    SYS_send,
#endif
#ifdef SYS_pwritev
    SYS_pwritev,
#endif
#ifdef SYS_sendmmsg
    SYS_sendmmsg,
#endif
};

static int is_write(long number) {
    for (size_t i = 0; i < sizeof write_calls / sizeof write_calls[0]; ++i)
        if (write_calls[i] == number)
            return 1;
    return 0;
}

/* What descriptor `fd` of `pid` is: socket, pipe, closed, or a path. */
static void describe(pid_t pid, long fd, char *what, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/fd/%ld", (int)pid, fd);
    const ssize_t length = readlink(link, what, size - 1);
    if (length < 0) {
        snprintf(what, size, "%s", errno == ENOENT ? "closed" : "unknown");
        return;
    }
    what[length] = '\0';
    if (strncmp(what, "socket:", 7) == 0)
        snprintf(what, size, "socket");
    else if (strncmp(what, "pipe:", 5) == 0)
        snprintf(what, size, "pipe");
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: syscall-watch FDS PROGRAM [ARG]...\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("syscall-watch: fork");
        return 2;
    }
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0)
            _exit(126);
        for (char *fds = argv[1]; strcmp(fds, "-") != 0 && *fds != '\0';) {
            char *end;
            close((int)strtol(fds, &end, 10));
            fds = *end == ',' ? end + 1 : end;
        }
        raise(SIGSTOP);
        execv(argv[2], argv + 2);
        _exit(127);
    }

    /* The lines are kept until the program has ended, so that they follow
       its own output. */
    static char report[1 << 16];
    size_t used = 0;
    int status = 0;
    waitpid(child, &status, 0);
    ptrace(PTRACE_SETOPTIONS, child, NULL,
           (void *)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    int pending = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, NULL, (void *)(long)pending) != 0)
            break;
        if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        pending = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            struct syscall_info info;
            memset(&info, 0, sizeof info);
            if (ptrace(PTRACE_GET_SYSCALL_INFO, child, (void *)sizeof info, &info) <= 0 ||
                info.op != PTRACE_SYSCALL_INFO_ENTRY)
                continue;
            const long number = (long)info.call.entry.nr;
            const long fd = (long)info.call.entry.args[0];
            const unsigned long request = (unsigned long)info.call.entry.args[1] & 0xFFFFFFFFul;
            char what[256];
            if (is_write(number)) {
                describe(child, fd, what, sizeof what);
                used += (size_t)snprintf(report + used, sizeof report - used,
                                         "write fd=%ld to=%s\n", fd, what);
            } else if (number == SYS_ioctl && request >= 0x89f0 && request <= 0x89ff) {
                describe(child, fd, what, sizeof what);
                used += (size_t)snprintf(report + used, sizeof report - used,
                                         "ioctl fd=%ld request=0x%lx to=%s\n", fd, request, what);
            }
            if (used >= sizeof report)
                used = sizeof report - 1;
        } else if ((status >> 16) == 0 && WSTOPSIG(status) != SIGSTOP &&
                   WSTOPSIG(status) != SIGTRAP) {
            /* A signal for the program, which it gets as it would untraced. */
            pending = WSTOPSIG(status);
        }
    }
    fwrite(report, 1, used, stdout);
    if (WIFEXITED(status))
        printf("status=exit %d\n", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        printf("status=signal %d\n", WTERMSIG(status));
    else
        printf("status=lost\n");
    return 0;
}
