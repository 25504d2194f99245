// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The simulated interface driver of "egiga0", preloaded into a tool's process.
// It takes the tool's private ioctls before they reach the kernel (or an
// emulator): it copies the record in from the caller, lets the board's model
// serve it under the state file's lock, copies the reply back, logs the request
// as the driver saw it and halts the tool when the board stops. Every other
// ioctl goes on to libc unchanged.
//
// The driver knows the requests and records only from the board's model, never
// from the tools' header, on purpose: a fault in that header must not be
// copied into the driver that tests it.
#include "board_model.h"
#include "board_text.h"
#include "owned_fd.h"
#include "path_walk.h"
#include "rule_text.h"
#include "sim_environment.h"
#include "state_session.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using ioctl_function = int (*)(int, unsigned long, ...);
using socket_function = int (*)(int, int, int);

// What the driver takes from its process once, as it is loaded: the libc
// functions it stands in front of, the run's rules and the request log.
struct driver_setup {
    socket_function next_socket;
    ioctl_function next_ioctl;
    ioctl_function next_ioctl_time64;
    board_rules rules;
    char log[PATH_MAX];
};

driver_setup setup;

// Overlapping runs are the rule here: each of their requests holds the lock
// for a moment, so only a wait of a second or more is said.
constexpr board_lock_wait driver_wait = {"board-sim", 1000};

[[noreturn]] void fail(const char *message) {
    char line[message_size + 32];
    snprintf(line, sizeof line, "board-sim: %s\n", message);
    const ssize_t ignored = write(STDERR_FILENO, line, strlen(line));
    (void)ignored;
    _exit(125);
}

// The rules that board-sim hands over in the environment.
bool rules_from_environment(board_rules *rules, text_room error) {
    *rules = {};
    constexpr struct {
        const char *variable;
        board_rule_action action;
    } sources[] = {
        {rules_refuse_variable, BOARD_RULE_REFUSE},
        {rules_result_variable, BOARD_RULE_RESULT},
        {rules_reply_variable, BOARD_RULE_REPLY},
    };
    for (const auto &source : sources) {
        const char *list = getenv(source.variable);
        char why[message_size];
        if (list != nullptr && !rules_parse_list(rules, source.action, list, why)) {
            error.say("%s: %s", source.variable, why);
            return false;
        }
    }
    const char *stop = getenv(rules_stop_variable);
    return stop == nullptr || stop[0] == '\0' || rules_parse_stop(rules, stop, error);
}

__attribute__((constructor)) void load_setup() {
    setup.next_socket = reinterpret_cast<socket_function>(dlsym(RTLD_NEXT, "socket"));
    setup.next_ioctl = reinterpret_cast<ioctl_function>(dlsym(RTLD_NEXT, "ioctl"));
    setup.next_ioctl_time64 = reinterpret_cast<ioctl_function>(dlsym(RTLD_NEXT, "__ioctl_time64"));
    if (setup.next_ioctl_time64 == nullptr)
        setup.next_ioctl_time64 = setup.next_ioctl;
    char error[message_size];
    if (!rules_from_environment(&setup.rules, error))
        fail(error);
    const char *log = getenv(log_variable);
    snprintf(setup.log, sizeof setup.log, "%s", log != nullptr ? log : "");
}

// One write per line, so overlapping runs never interleave within a line; a
// line that cannot be written ends the run, so no request goes unlogged. The
// run's session, if one is open, ends first.
void write_log(const char *line, board_session *open_session = nullptr) {
    if (setup.log[0] == '\0')
        return;
    char error[message_size] = "";
    const text_room why(error);
    owned_fd fd(open_unshared(setup.log, O_WRONLY | O_APPEND, 0600, "the request log", why));
    const bool opened = fd.is_open();
    const size_t length = strlen(line);
    const bool written = opened && write(fd.get(), line, length) == static_cast<ssize_t>(length);
    const int write_errno = errno;
    if (!fd.close() && written)
        why.say("cannot write the request log %s: %s", setup.log, strerror(errno));
    if (!written && why.empty())
        why.say("cannot write the request log %s: %s", setup.log,
                opened && write_errno == 0 ? "short write" : strerror(write_errno));
    if (!why.empty()) {
        if (open_session != nullptr)
            board_session_end(open_session);
        fail(error);
    }
}

// Copies as the kernel would, failing on an address the caller cannot read or
// write. Emulators may lack process_vm_readv; there the copy is plain.
bool copy_checked(void *to, const void *from, size_t length, bool to_caller) {
    if (from == nullptr || to == nullptr)
        return false;
    iovec local = {to_caller ? const_cast<void *>(from) : to, length};
    iovec remote = {to_caller ? to : const_cast<void *>(from), length};
    const ssize_t copied = to_caller ? process_vm_writev(getpid(), &local, 1, &remote, 1, 0)
                                     : process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied < 0 && errno == ENOSYS) {
        memcpy(to, from, length);
        return true;
    }
    return copied == static_cast<ssize_t>(length);
}

// The system clock as the board's clock record holds it.
void system_clock(u8 clock[BOARD_CLOCK_FIELDS]) {
    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    const int year = local.tm_year - 100;
    clock[BOARD_CLOCK_SECONDS] = static_cast<u8>(local.tm_sec);
    clock[BOARD_CLOCK_MINUTES] = static_cast<u8>(local.tm_min);
    clock[BOARD_CLOCK_HOURS] = static_cast<u8>(local.tm_hour);
    clock[BOARD_CLOCK_WEEKDAY] = static_cast<u8>(local.tm_wday);
    clock[BOARD_CLOCK_DAY] = static_cast<u8>(local.tm_mday);
    clock[BOARD_CLOCK_MONTH] = static_cast<u8>(local.tm_mon + 1);
    clock[BOARD_CLOCK_RESERVED] = 0;
    clock[BOARD_CLOCK_YEAR] = static_cast<u8>(year < 0 ? 0 : year > 255 ? 255 : year);
}

// Serves one request of the board's on the state kept in the state file,
// filling in the log entry's record and result as it goes.
board_outcome drive(const board_kind *kind, void *caller_record, board_log_entry &entry) {
    u8 record[BOARD_RECORD_MAX] = {};
    u8 received[BOARD_RECORD_MAX] = {};
    const size_t size = kind->record_size;
    if (!copy_checked(record, caller_record, size, false))
        return {-1, EFAULT, false, false};
    memcpy(received, record, size);

    board_session session;
    board_state state;
    char error[message_size];
    char path[PATH_MAX];
    if (!board_state_path(path, board_sim_launcher, error) ||
        !board_session_begin(&session, path, error, board_session_use::change, driver_wait) ||
        !board_session_load(&session, &state, error))
        fail(error);
    // Only the clock's record holds the time. Under emulation the time zone's
    // file and its parser are near a third of what the driver adds to a run, so
    // the other requests do without.
    u8 clock_now[BOARD_CLOCK_FIELDS] = {};
    if (kind == &board_kinds[BOARD_KIND_CLOCK])
        system_clock(clock_now);
    board_outcome outcome = board_step(kind, record, &state, &setup.rules, clock_now);
    entry.in = received;
    entry.out = record;
    // The board keeps only what its caller was given.
    if (memcmp(record, received, size) != 0 && !copy_checked(caller_record, record, size, true)) {
        outcome = {-1, EFAULT, false, false};
        entry.out = received;
    }
    entry.record_size = static_cast<u32>(size);
    entry.halts = outcome.halts;
    entry.result = outcome.result;
    entry.error = outcome.error;
    // Logged before the state is kept, so the state never counts a request
    // that the log lacks.
    char line[BOARD_LOG_LINE_MAX];
    board_log_format(&entry, line, sizeof line);
    write_log(line, &session);
    if (outcome.changed && !board_session_save(&session, &state, error))
        fail(error);
    board_session_end(&session);
    if (outcome.halts) {
        // The board stops: nothing of the tool runs after this, not even its exit.
        kill(getpid(), SIGKILL);
        pause();
    }
    return outcome;
}

bool is_socket(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

int board_ioctl(ioctl_function next, int fd, unsigned long request, void *argument) {
    const int caller_errno = errno;
    // Only private requests on "egiga0" belong to this driver; anything else
    // (another interface, a bad descriptor, a non-socket) is the kernel's.
    const u32 number = static_cast<u32>(request & 0xFFFFFFFFul);
    ifreq copy;
    if (number < BOARD_PRIVATE_FIRST || number > BOARD_PRIVATE_LAST || !is_socket(fd) ||
        !copy_checked(&copy, argument, sizeof copy, false) ||
        strncmp(copy.ifr_name, BOARD_INTERFACE, IFNAMSIZ) != 0) {
        errno = caller_errno;
        if (next == nullptr) {
            errno = ENOSYS;
            return -1;
        }
        return next(fd, request, argument);
    }

    board_log_entry entry = {};
    entry.fd = fd;
    entry.pid = getpid();
    entry.uid = getuid();
    entry.request = number;
    entry.ifreq = reinterpret_cast<const u8 *>(&copy);
    entry.ifreq_size = sizeof copy;
    entry.data = reinterpret_cast<uintptr_t>(copy.ifr_data);
    const board_kind *kind = board_kind_by_number(number);
    board_outcome outcome = {-1, EOPNOTSUPP, false, false};
    if (kind != nullptr)
        outcome = drive(kind, copy.ifr_data, entry);
    if (entry.record_size == 0) {
        // Not served: no such request, or a record the driver cannot read.
        entry.result = outcome.result;
        entry.error = outcome.error;
        char line[BOARD_LOG_LINE_MAX];
        board_log_format(&entry, line, sizeof line);
        write_log(line);
    }
    // As libc does, errno changes only when the call fails.
    errno = outcome.result == -1 ? outcome.error : caller_errno;
    return outcome.result;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
    const int caller_errno = errno;
    if (setup.next_socket == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = setup.next_socket(domain, type, protocol);
    const int socket_errno = fd < 0 ? errno : 0;
    char line[128];
    snprintf(line, sizeof line, "socket fd=%d domain=%d type=%d protocol=%d errno=%d\n", fd, domain,
             type, protocol, socket_errno);
    write_log(line);
    errno = fd < 0 ? socket_errno : caller_errno;
    return fd;
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return board_ioctl(setup.next_ioctl, fd, request, argument);
}

// 32-bit glibc built with 64-bit time_t routes ioctl here.
__attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return board_ioctl(setup.next_ioctl_time64, fd, request, argument);
}
}
