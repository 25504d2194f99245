// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Running the built tools, on the simulated board or on the bare machine, and
// reading back what reached the driver.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace board_test {

// Where the tools under test come from: this host build, or the board's
// build run through an emulator.
struct target {
    std::string tool_dir;
    std::string sim;     // the launcher, always a host program
    std::string preload; // the simulator library built for the tools' machine
    std::vector<std::string> emulator;
    std::string helper_dir;
    std::string exec_empty_argv;
    std::string number_readers; // the target libc's atoi and strtoul, and the tools' readers
    std::string libc_strerror;  // the target libc's own error texts
    size_t pointer_bytes;       // on the tools' machine: sizes the ifreq's union
    size_t ifreq_bytes;
    std::string vm_server; // the emulated board's server, for its tools
    std::string vm_image;  // the image that server boots
};

// A build of the tools: its bin/, its simulator library and its helpers.
target load_target(const std::string &build_dir);
// The build under test: BOARD_TARGET_DIR, else the build whose folder is the
// working directory, else this host build.
const target &tools();
// This host build, for comparing with another.
const target &host_tools();
// The board's build made beside this host build, or null when it is not made.
const target *board_tools();
std::string tool_path(const std::string &tool);
std::string tool_path(const target &t, const std::string &tool);

// How a child's standard streams are set up: its output captured, going to
// /dev/full or closed; or its output captured and its standard error, or its
// standard input, closed. Standard error is captured and standard input is
// /dev/null unless closed.
enum class output { captured, dev_full, closed, error_closed, input_closed };

struct process_result {
    std::string out;
    std::string err;
    int exit_code = -1; // -1 when killed by a signal
    int signal = 0;
    size_t input_taken = 0; // of an endless input, the bytes the process took
    long peak_kib = 0;      // the process's own peak resident size
};

process_result run_process(const std::vector<std::string> &argv,
                           const std::vector<std::string> &environment = {},
                           output standard_output = output::captured,
                           const std::string &input_path = "/dev/null");

// How a process runs beyond its command line.
struct process_setup {
    std::vector<std::string> environment;
    output standard_output = output::captured;
    std::string input_path = "/dev/null";
    // With `input_text`, standard input is a pipe that carries it and then ends.
    bool piped_input = false;
    std::string input_text;
    // Standard input is a pipe that carries this text again and again, for
    // as long as the process reads it.
    std::string endless_input;
    // Standard error into standard output's pipe, as 2>&1 does.
    bool errors_into_output = false;
    // Each chunk of standard output with the seconds since the start it came at.
    std::vector<std::pair<double, std::string>> *timed_output = nullptr;
    // Seconds after which the process is killed.
    int time_limit = 120;
};

process_result run_process(const std::vector<std::string> &argv, const process_setup &setup);

// A wait status as the result's exit code or signal.
void take_status(process_result &result, int status);

// The whole text of a file, "" where there is none.
std::string file_text(const std::string &path);

struct logged_socket {
    int fd;
    int domain;
    int type;
    int protocol;
};

struct logged_request {
    int fd;
    unsigned long number;
    std::string ifreq; // hex, as the driver received it
    std::string data;  // ifr_data as a pointer
    std::string in;    // record bytes received, hex
    std::string out;   // record bytes replied, hex
    std::string result;
    int error;
    int pid = 0; // the caller, as a kernel driver names it
};

// The kinds of target that the suite runs on, for the cases that can run on
// some of them only.
enum target_kind : unsigned {
    host_target = 1u,      // this machine's build on board-sim
    qemu_user_target = 2u, // a board build under qemu-user, on board-sim
    vm_target = 4u,        // a board build on the emulated board's kernel
};
// The targets where board-sim serves the requests.
inline constexpr unsigned on_board_sim = host_target | qemu_user_target;
// The targets that run the tools without qemu-user: there a kernel answers
// what is not the board's and checks the caller's addresses, and a program
// can be started with no arguments at all.
inline constexpr unsigned without_qemu_user = host_target | vm_target;
inline constexpr unsigned every_target = host_target | qemu_user_target | vm_target;

// The kind of the target under test.
target_kind this_target();

// A row of a table of cases; its name names the test, and it runs on the
// targets named (every one unless it says otherwise).
struct named_case {
    const char *name;
    unsigned targets = every_target;
    constexpr named_case(const char *case_name, unsigned where = every_target)
        : name(case_name), targets(where) {}
};

// The rows of a table that run on the target under test, for a test that
// runs on the targets `where`: a row's targets decide where it is registered,
// so that no case is listed where it can never run.
template <class Case, size_t count>
std::vector<Case> cases_here(const Case (&cases)[count], unsigned where = every_target) {
    std::vector<Case> here;
    for (const Case &c : cases)
        if ((c.targets & where & this_target()) != 0)
            here.push_back(c);
    return here;
}

template <class Case>
requires std::is_base_of_v<named_case, Case>
void PrintTo(const Case &c, std::ostream *stream) {
    *stream << c.name;
}

struct case_namer {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
        return info.param.name;
    }
};
inline constexpr case_namer case_name;

// Runs `tool` of build `t` on the simulated board kept in `state`, logging to `log`.
process_result run_on_board(const target &t, const std::string &state, const std::string &log,
                            const std::string &tool, const std::vector<std::string> &args,
                            const std::vector<std::string> &sim_options = {},
                            output standard_output = output::captured);
// The command line of such a run, for a test that starts it itself.
std::vector<std::string> board_command(const target &t, const std::string &state,
                                       const std::string &log, const std::string &tool,
                                       const std::vector<std::string> &args,
                                       const std::vector<std::string> &sim_options = {});
// Runs `tool` of build `t` with the simulator's driver preloaded and nothing
// else of board-sim: the driver takes `environment` (BOARD_SIM_...) as it is,
// with no launcher to check it first.
process_result run_driver_alone(const target &t, const std::vector<std::string> &environment,
                                const std::string &tool, const std::vector<std::string> &args);
std::vector<logged_socket> read_sockets(const std::string &log);
std::vector<logged_request> read_requests(const std::string &log);

// Calls work(folder, i) for i from 0 to count - 1 on all processors at once;
// each worker has a folder of its own under `parent`.
void for_each_in_parallel(size_t count, const std::string &parent,
                          const std::function<void(const std::string &, size_t)> &work);

// Runs check(folder, i) in parallel as above; returns the descriptions it gave
// of faults (an empty one is none), in the order of i.
std::vector<std::string>
faults_in_parallel(size_t count, const std::string &parent,
                   const std::function<std::string(const std::string &, size_t)> &check);

std::string hex_le32(uint32_t value);
std::string zeros(size_t bytes);

// Records as the tools send them, in hex.
std::string standby_record(uint32_t op, uint32_t value);
inline const std::string get_speed = "02" + zeros(15);
std::string set_speed(int32_t speed);

// A private simulated board for one test: its own state file and request log.
class board : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    process_result run(const std::string &tool, const std::vector<std::string> &args,
                       const std::vector<std::string> &sim_options = {},
                       output standard_output = output::captured);
    process_result sim(const std::vector<std::string> &sim_options);

    std::vector<logged_socket> sockets() const;
    std::vector<logged_request> requests() const;
    void clear_log() const;
    std::string state_text() const;

    std::string folder_;
    std::string state_;
    std::string log_;
};

// The state of a board that has its defaults but for `changes` (KEY=VALUE),
// as --show prints it.
std::string state_with(const std::vector<std::string> &changes);

// Checks one run's channel: one AF_INET/SOCK_DGRAM/0 socket, every request on
// it, every ifreq naming "egiga0" with only ifr_data set, one record for all.
void expect_one_channel(const std::vector<logged_socket> &sockets,
                        const std::vector<logged_request> &requests);

// What the libc of the build under test calls the error `number`.
std::string libc_error_text(int number);

// `count` lines "ioctl: <message>", perror's report of the error `number`
// in the words of the libc of the build under test.
std::string reports(size_t count, int number);

} // namespace board_test
