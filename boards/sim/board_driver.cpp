// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The simulated interface driver of "egiga0", preloaded into a tool's process.
// It takes the tool's private ioctls before they reach the kernel (or an
// emulator), serves them from the board's state file, and logs each request as
// the driver saw it. Every other ioctl goes on to libc unchanged.
#include "board_state.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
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

constexpr unsigned long private_first = 0x89F0;
constexpr unsigned long private_last = 0x89FF;
constexpr unsigned long kind_standby = 0x89F0;
constexpr unsigned long kind_clock = 0x89F3;
constexpr unsigned long kind_temperature = 0x89F5;
constexpr unsigned long kind_command = 0x89F9;
constexpr unsigned long kind_speed = 0x89FB;

constexpr char interface_name[] = "egiga0";

// The bytes a kind's record takes, or 0 for a number in the private range that is not a request of
// the board, such as 0x89F1. No size may exceed the 16 bytes of the buffers in drive.
size_t record_size(unsigned long kind) {
    switch (kind) {
    case kind_standby:
        return 12;
    case kind_clock:
        return 8;
    case kind_temperature:
        return 4;
    case kind_command:
        return 8;
    case kind_speed:
        return 16;
    default:
        return 0;
    }
}

// Little-endian whatever the host: the bytes 06 01 00 00 give 0x106. Each byte is widened before
// its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t get_u32(const uint8_t *bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void put_u32(uint8_t *bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The operation a rule can match: the standby word, the speed op byte or the command code.
int operation_of(unsigned long kind, const uint8_t *record) {
    if (kind == kind_standby)
        return static_cast<int>(get_u32(record, 4));
    if (kind == kind_speed || kind == kind_command)
        return record[0];
    // Clock and temperature requests have no operation. -1 equals no rule's operation from 0 up,
    // so only rules for any operation (negative `op`) match them.
    return -1;
}

// The first match in list order wins, so a rule for any operation hides a later, narrower one of
// the same action and kind.
const sim_rule *find_rule(const sim_rules &rules, rule_action action, unsigned long kind, int op) {
    for (size_t i = 0; i < rules.count; ++i) {
        const sim_rule &rule = rules.rule[i];
        if (rule.action == action && rule.kind == kind && (rule.op < 0 || rule.op == op))
            return &rule;
    }
    return nullptr;
}

void append_hex(char *line, size_t size, const char *label, const void *data, size_t length) {
    size_t used = strlen(line);
    used += static_cast<size_t>(snprintf(line + used, size - used, " %s=", label));
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length && used + 3 < size; ++i)
        used += static_cast<size_t>(snprintf(line + used, size - used, "%02x", bytes[i]));
}

// Without BOARD_SIM_LOG, or when the log cannot be opened, the line is dropped and the tool runs
// on. These calls may change errno, so callers set it afterwards.
void write_log(const char *line) {
    const char *path = getenv("BOARD_SIM_LOG");
    if (path == nullptr || path[0] == '\0')
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line: overlapping runs never interleave within a line.
    const ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

// Ends the tool's whole process with status 125. _exit skips the tool's exit handlers and the
// flushing of its streams.
[[noreturn]] void fail(const char *message) {
    char line[sim_error_size + 32];
    snprintf(line, sizeof line, "board-sim: %s\n", message);
    const ssize_t ignored = write(STDERR_FILENO, line, strlen(line));
    (void)ignored;
    _exit(125);
}

// Copies as the kernel would, failing on an address the caller cannot read or
// write. Emulators may lack process_vm_readv; there the copy is plain.
bool copy_checked(void *to, const void *from, size_t length, bool to_caller) {
    if (from == nullptr || to == nullptr)
        return false;
    // The local side is this driver's buffer and the remote side the caller's address, though both
    // lie in this process. Going through the kernel turns a bad address into an error, where a
    // direct access would raise SIGSEGV.
    iovec local = {to_caller ? const_cast<void *>(from) : to, length};
    iovec remote = {to_caller ? to : const_cast<void *>(from), length};
    const ssize_t copied = to_caller ? process_vm_writev(getpid(), &local, 1, &remote, 1, 0)
                                     : process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied < 0 && errno == ENOSYS) {
        memcpy(to, from, length);
        return true;
    }
    // A copy that stops part way, for instance at the end of a mapping, counts as a failure.
    return copied == static_cast<ssize_t>(length);
}

bool copy_from_caller(void *to, const void *from, size_t length) {
    return copy_checked(to, from, length, false);
}

bool copy_to_caller(void *to, const void *from, size_t length) {
    return copy_checked(to, from, length, true);
}

// Fills the record with the pinned fields from the state and the others from local time, field by
// field, so a pinned hour can stand beside running minutes.
void read_clock(const board_state &state, uint8_t *record) {
    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // tm_year counts from 1900, so this is years since 2000: 2026 is 126 there and 26 here. It is
    // clamped to 0 to 255 below, since the record has one byte for it.
    const int year = local.tm_year - 100;
    const uint8_t system[8] = {
        static_cast<uint8_t>(local.tm_sec),
        static_cast<uint8_t>(local.tm_min),
        static_cast<uint8_t>(local.tm_hour),
        static_cast<uint8_t>(local.tm_wday),
        static_cast<uint8_t>(local.tm_mday),
        static_cast<uint8_t>(local.tm_mon + 1),
        0,
        static_cast<uint8_t>(year < 0     ? 0
                             : year > 255 ? 255
                                          : year),
    };
    for (int field = 0; field < CLOCK_FIELDS; ++field)
        record[field] =
            (state.clock_pins & (1u << field)) != 0 ? state.clock[field] : system[field];
}

// Carries out one request on the board; returns 0 or an errno value.
int serve(unsigned long kind, uint8_t *record, board_state *state, bool *halts,
          const sim_rules &rules) {
    // Replies are written into the record in place, and bytes that an operation does not set keep
    // what the caller sent. A nonzero return makes drive skip saving the state.
    switch (kind) {
    case kind_standby:
        switch (get_u32(record, 4)) {
        case 1:
            state->standby_timeout = get_u32(record, 8);
            return 0;
        case 2:
            put_u32(record, 8, state->disk_mask);
            return 0;
        case 3:
            put_u32(record, 8, state->standby_state);
            return 0;
        default:
            return EINVAL;
        }
    case kind_speed:
        switch (record[0]) {
        case 1:
            state->program_speed = static_cast<int32_t>(get_u32(record, 4));
            return 0;
        case 2:
            put_u32(record, 4, static_cast<uint32_t>(state->program_speed));
            put_u32(record, 8, static_cast<uint32_t>(state->actual_speed));
            put_u32(record, 12, static_cast<uint32_t>(state->status));
            return 0;
        default:
            return EINVAL;
        }
    case kind_clock:
        read_clock(*state, record);
        return 0;
    case kind_temperature:
        record[1] = static_cast<uint8_t>(state->celsius);
        return 0;
    case kind_command:
        if (record[0] == 8) {
            state->last_command_byte = get_u32(record, 4) & 0xFF;
            return 0;
        }
        // A stop needs both code 0 and data 0x106; code 0 with other data is EINVAL. When the
        // rules let a stop return, it is answered as a plain success.
        if (record[0] == 0 && get_u32(record, 4) == 0x106) {
            *halts = !rules.stop_returns;
            return 0;
        }
        return EINVAL;
    default:
        return EOPNOTSUPP;
    }
}

// What the caller will see: ioctl's return value and the errno that goes with it.
struct served_request {
    int result;
    int error;
};

// Serves one request and builds its log line on the way. `line` is left without its result, which
// board_ioctl appends; only a halt finishes and writes the line here, because it does not return.
served_request drive(int fd, unsigned long kind, ifreq *request, const sim_rules &rules, char *line,
                     size_t line_size) {
    void *caller_record = request->ifr_data;
    const size_t size = record_size(kind);
    uint8_t record[16] = {};
    uint8_t received[16] = {};
    snprintf(line, line_size, "ioctl fd=%d request=0x%lx", fd, kind);
    append_hex(line, line_size, "ifreq", request, sizeof *request);
    size_t used = strlen(line);
    snprintf(line + used, line_size - used, " data=%p", caller_record);

    // Both early returns come before any rule is looked up, so rules affect neither an unknown
    // request number nor an unreadable record. Their log lines have no "in" or "out".
    if (size == 0)
        return {-1, EOPNOTSUPP};
    if (!copy_from_caller(record, caller_record, size))
        return {-1, EFAULT};
    // Kept apart because serve and reply rules write into `record`; the comparison before the copy
    // back needs the bytes as they came.
    memcpy(received, record, size);
    append_hex(line, line_size, "in", received, size);

    // The operation is read and the rules are matched before serve can change the record.
    const int op = operation_of(kind, record);
    const sim_rule *reply = find_rule(rules, RULE_REPLY, kind, op);
    const sim_rule *refuse = find_rule(rules, RULE_REFUSE, kind, op);
    const sim_rule *result_rule = find_rule(rules, RULE_RESULT, kind, op);

    served_request outcome = {0, 0};
    bool halts = false;
    // A refusal by rule does not open the state, so nothing is changed or counted in
    // `served_requests`.
    if (refuse != nullptr) {
        outcome = {-1, refuse->value};
    } else {
        board_session session;
        board_state state;
        char error[sim_error_size];
        char path[4096];
        if (!board_state_path(path, sizeof path, error) ||
            !board_session_begin(&session, path, error))
            fail(error);
        if (!board_session_load(&session, &state, error))
            fail(error);
        const int refused = serve(kind, record, &state, &halts, rules);
        if (refused != 0) {
            outcome = {-1, refused};
        } else {
            // Counted only when the board accepts the request, and saved within the session that
            // loaded the state.
            ++state.served_requests;
            if (!board_session_save(&session, &state, error))
                fail(error);
        }
        board_session_end(&session);
        // Applied after the save: the request has taken effect and only the returned number
        // differs. A refusal by the board itself is left as it is.
        if (result_rule != nullptr && outcome.result == 0)
            outcome = {result_rule->value, 0};
    }
    // A reply rule replaces what the driver writes, even on a refusal: a
    // driver may scribble on the record before it fails.
    if (reply != nullptr) {
        memcpy(record, reply->reply, reply->reply_size < size ? reply->reply_size : size);
    }
    // Written back only when a byte differs, so a request without a reply also works on a record
    // in read-only memory. If the copy fails, the caller gets EFAULT although a state change is
    // already saved.
    if (memcmp(record, received, size) != 0 && !copy_to_caller(caller_record, record, size))
        outcome = {-1, EFAULT};
    append_hex(line, line_size, "out", record, size);
    // By now the state is saved and the session ended. The line must be written before the kill,
    // since board_ioctl will not get to do it.
    if (halts) {
        used = strlen(line);
        snprintf(line + used, line_size - used, " result=halt\n");
        write_log(line);
        // The board stops: nothing of the tool runs after this, not even its exit.
        kill(getpid(), SIGKILL);
        // Keeps this thread from returning to the tool should the signal take a moment to arrive.
        pause();
    }
    return outcome;
}

using ioctl_function = int (*)(int, unsigned long, ...);
using socket_function = int (*)(int, int, int);

// RTLD_NEXT looks only behind this library, so the call does not come back to the wrappers below.
// If the libc has no `symbol` of its own, its plain "ioctl" is used.
int pass_on(const char *symbol, int fd, unsigned long request, void *argument) {
    auto next = reinterpret_cast<ioctl_function>(dlsym(RTLD_NEXT, symbol));
    if (next == nullptr)
        next = reinterpret_cast<ioctl_function>(dlsym(RTLD_NEXT, "ioctl"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, request, argument);
}

bool is_socket(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

int board_ioctl(const char *symbol, int fd, unsigned long request, void *argument) {
    // Only private requests on "egiga0" belong to this driver; anything else
    // (another interface, a bad descriptor, a non-socket) is the kernel's.
    const unsigned long number = request & 0xFFFFFFFFul;
    // The number is tested first, so ordinary ioctls do not pay for the fstat in is_socket.
    if (number < private_first || number > private_last || !is_socket(fd))
        return pass_on(symbol, fd, request, argument);
    // The name check and drive both use this copy, so `ifr_data` is read once. An unreadable
    // argument goes to the kernel, which gives its own error. The comparison includes the NUL, so
    // "egiga01" does not match.
    ifreq copy;
    if (!copy_from_caller(&copy, argument, sizeof copy) ||
        strncmp(copy.ifr_name, interface_name, IFNAMSIZ) != 0)
        return pass_on(symbol, fd, request, argument);

    // Read afresh for each request; rules that cannot be read end the process before the request
    // is served.
    sim_rules rules;
    char error[sim_error_size];
    if (!sim_rules_from_environment(&rules, error))
        fail(error);
    // Room enough: on 64-bit Linux an ifreq of 40 bytes takes 80 digits, and two records of 16
    // bytes take 64.
    char line[1024];
    const served_request outcome = drive(fd, number, &copy, rules, line, sizeof line);
    const size_t used = strlen(line);
    snprintf(line + used, sizeof line - used, " result=%d errno=%d\n", outcome.result,
             outcome.error);
    write_log(line);
    // Set last, because writing the log may have changed errno.
    errno = outcome.error;
    return outcome.result;
}

} // namespace

extern "C" {

// Changes nothing about the call; it only logs it. errno is saved before the log is written and
// restored after, so the tool sees the value libc left.
__attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
    const auto next = reinterpret_cast<socket_function>(dlsym(RTLD_NEXT, "socket"));
    const int fd = next != nullptr ? next(domain, type, protocol) : -1;
    const int saved = next != nullptr ? errno : ENOSYS;
    char line[128];
    snprintf(line, sizeof line, "socket fd=%d domain=%d type=%d protocol=%d errno=%d\n", fd, domain,
             type, protocol, fd < 0 ? saved : 0);
    write_log(line);
    errno = saved;
    return fd;
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return board_ioctl("ioctl", fd, request, argument);
}

// 32-bit glibc built with 64-bit time_t routes ioctl here.
__attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return board_ioctl("__ioctl_time64", fd, request, argument);
}
}
