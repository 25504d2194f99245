// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_run.h"
#include "emulated_board.h"
#include "flooding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Turns a build folder into a target and runs that build's tools on it: under board-sim's
// launcher, with the launcher handed an emulator where the build names one, or on an emulated
// board's server. Runs go through run_on_board, which composes a command line and passes it to
// run_process, where the child's streams are wired, drained and its wait status taken. What
// reached the driver is read back from the log file named for the run, as sockets and requests
// that expect_one_channel compares. The targets and the libc error texts are cached for the life
// of the process.
extern char **environ;

namespace board_test {

namespace {

// A variable that is set but empty counts as unset, so both give the fallback.
std::string from_environment(const char *name, const char *fallback) {
    const char *value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

// Splits at whitespace with no notion of quotes, so no word of the result can hold a space.
// board_command relies on this when it joins an emulator's words again.
std::vector<std::string> words(const std::string &text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;)
        result.push_back(word);
    return result;
}

// Reads a log line such as "socket fd=3 domain=2" into {fd: 3, domain: 2}. A word with no '=' is
// skipped, a value may itself hold '=' since the first one splits, and of a repeated key the last
// value stays.
std::map<std::string, std::string> fields(const std::string &line) {
    std::map<std::string, std::string> result;
    std::istringstream stream(line);
    std::string word;
    stream >> word; // the line's kind
    while (stream >> word) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos)
            result[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return result;
}

// The kind is matched at the start of the line; callers pass it with its trailing space, so that a
// longer word beginning alike does not match. A log that does not exist gives no lines, the same
// as an empty one.
std::vector<std::string> log_lines(const std::string &path, const char *kind) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (line.rfind(kind, 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace

// A build describes itself in board-target.txt: its emulator and pointer size.
std::map<std::string, std::string> target_description(const std::string &folder) {
    std::ifstream file(folder + "/board-target.txt");
    if (!file)
        throw std::runtime_error("no board-target.txt in " + folder);
    std::map<std::string, std::string> description;
    for (std::string line; std::getline(file, line);) {
        // The first '=' splits the line and the rest is kept whole, spaces included, which is how
        // one key can carry an emulator with its arguments. Lines without '=' are ignored.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            description[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return description;
}

target load_target(const std::string &folder) {
    // Not const, because operator[] below adds an empty string for a key the build leaves out;
    // optional keys are then tested with empty().
    auto description = target_description(folder);
    target t;
    t.tool_dir = folder + "/bin";
    t.sim = BOARD_DEFAULT_SIM;
    t.preload = folder + "/lib/board-sim/libboard-sim.so";
    // Goes ahead of the simulator library in the colon-separated list, as the loader searches
    // preloaded libraries in the order they are listed.
    if (!description["preload_first"].empty())
        t.preload = description["preload_first"] + ":" + t.preload;
    t.emulator = words(description["emulator"]);
    t.helper_dir = folder + "/helpers";
    t.exec_empty_argv = t.helper_dir + "/exec-empty-argv";
    t.number_readers = t.helper_dir + "/number-readers";
    t.libc_strerror = t.helper_dir + "/libc-strerror";
    // Required, unlike the other keys: without it stoul gets an empty string and throws. It leads
    // to an ifreq of 16 + 16 = 32 bytes for 4-byte pointers and 16 + 24 = 40 for the rest.
    t.pointer_bytes = std::stoul(description["pointer_bytes"]);
    // ifr_name, then a union of 16 bytes on 32-bit machines and 24 on 64-bit ones.
    t.ifreq_bytes = 16 + (t.pointer_bytes == 4 ? 16 : 24);
    if (!description["vm_server"].empty())
        load_vm_target(t, description);
    return t;
}

// The folder of the build under test: BOARD_TARGET_DIR, else the working
// directory (as each target's tests are run, and listed, from their target's
// folder). Where that folder describes no build, the suite refuses to run
// rather than test another build.
std::string target_folder() {
    const std::string named = from_environment("BOARD_TARGET_DIR", "");
    const std::string folder = named.empty() ? std::filesystem::current_path().string() : named;
    if (!std::filesystem::exists(folder + "/board-target.txt")) {
        std::cerr << "no board-target.txt in " << folder
                  << ": run the tests from the folder of the build under test, or name it in "
                     "BOARD_TARGET_DIR\n";
        std::exit(2);
    }
    return folder;
}

// The first call settles the target for the whole process: BOARD_TARGET_DIR and the working
// directory are read then, and changing either later has no effect. Initialising a local static is
// thread-safe, so parallel workers may call this.
const target &tools() {
    // The launcher always comes from this build.
    static const target configured = load_target(target_folder());
    return configured;
}

target_kind this_target() {
    const target &t = tools();
    // The server is asked about first, so a target that has one is a vm_target whatever its
    // emulator field holds.
    if (!t.vm_server.empty())
        return vm_target;
    return t.emulator.empty() ? host_target : qemu_user_target;
}

const target &host_tools() {
    static const target host = load_target(BOARD_DEFAULT_BUILD_DIR);
    return host;
}

const target *board_tools() {
    static const std::string folder = std::string(BOARD_DEFAULT_BUILD_DIR) + "/armel";
    // Both the description and one built tool must be there, so a folder that was configured but
    // has no clock-read yet counts as not made. The answer is kept: a build that appears while the
    // process runs goes unnoticed.
    static const std::optional<target> board =
        std::filesystem::exists(folder + "/board-target.txt") &&
                std::filesystem::exists(folder + "/bin/clock-read")
            ? std::optional<target>(load_target(folder))
            : std::nullopt;
    return board ? &*board : nullptr;
}

// An absolute path is taken as it is, which lets a test run a helper or a system program where a
// tool's name is expected.
std::string tool_path(const target &t, const std::string &tool) {
    if (!tool.empty() && tool[0] == '/')
        return tool;
    return t.tool_dir + "/" + tool;
}

std::string tool_path(const std::string &tool) {
    return tool_path(tools(), tool);
}

namespace {

// This process's environment with `changes` (NAME=value) laid over it.
std::vector<std::string> environment_with(const std::vector<std::string> &changes) {
    std::vector<std::string> result;
    for (char **entry = environ; *entry != nullptr; ++entry)
        result.emplace_back(*entry);
    for (const std::string &change : changes) {
        // The '=' is kept in the name, so that a change to A= removes A=1 but leaves AB=1 alone. A
        // name given twice in the changes ends with its last value, because the second removes the
        // first.
        const std::string name = change.substr(0, change.find('=') + 1);
        std::erase_if(result, [&](const std::string &entry) { return entry.rfind(name, 0) == 0; });
        result.push_back(change);
    }
    return result;
}

// The pointers lead into the strings of `words`, which must outlive them and stay unchanged while
// they are in use. The null at the end is what tells posix_spawnp where the list stops.
std::vector<char *> pointers_to(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

process_result run_process(const std::vector<std::string> &argv,
                           const std::vector<std::string> &environment, output standard_output,
                           const std::string &input_path) {
    process_setup setup;
    setup.environment = environment;
    setup.standard_output = standard_output;
    setup.input_path = input_path;
    return run_process(argv, setup);
}

// Spawns the child, reads both of its output streams in one poll loop, then reaps it. Trouble in
// setting up the streams throws, while a program that cannot be started comes back as a result, so
// a caller can check for it like any other exit code.
process_result run_process(const std::vector<std::string> &argv, const process_setup &setup) {
    std::vector<std::string> words = argv;
    std::vector<std::string> variables = environment_with(setup.environment);
    // Taken from local copies, since the arguments come in const and posix_spawnp wants char
    // pointers that may be written through.
    const std::vector<char *> word_pointers = pointers_to(words);
    const std::vector<char *> variable_pointers = pointers_to(variables);
    int input_pipe[2] = {-1, -1};
    const bool endless = !setup.endless_input.empty();
    if ((setup.piped_input || endless) && pipe2(input_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a child's input pipe");
    // Close-on-exec here and on the pipes keeps the originals out of this child and of others that
    // parallel workers start meanwhile. A stray copy of a write end would hold back the end of the
    // stream. The copies that dup2 makes on 0, 1 and 2 lose the flag and survive the exec.
    const int input =
        input_pipe[0] >= 0 ? input_pipe[0] : open(setup.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    int out_pipe[2];
    int err_pipe[2];
    if (input < 0 || full < 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up a child's streams");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const output kind = setup.standard_output;
    if (kind == output::input_closed)
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (kind == output::dev_full)
        posix_spawn_file_actions_adddup2(&actions, full, STDOUT_FILENO);
    else if (kind == output::closed)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    // A closed standard error takes precedence over errors_into_output. With the latter, nothing
    // in the child holds err_pipe's write end, so that stream ends at once and result.err stays
    // empty.
    if (kind == output::error_closed)
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(
            &actions, setup.errors_into_output ? out_pipe[1] : err_pipe[1], STDERR_FILENO);
    pid_t child = 0;
    // posix_spawnp searches PATH as execvp does; a program it cannot start
    // counts as a shell's 127.
    const int spawned = posix_spawnp(&child, words[0].c_str(), &actions, nullptr,
                                     word_pointers.data(), variable_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // No child exists to wait for, so both ends of every pipe are closed here. input_pipe[0]
        // is not in the list because `input` is that same descriptor; input_pipe[1] is -1 when no
        // input pipe was made.
        for (int fd :
             {input, input_pipe[1], full, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0)
                close(fd);
        process_result failed;
        failed.exit_code = 127;
        failed.err = words[0] + ": " + strerror(spawned) + "\n";
        return failed;
    }
    // The parent has to give up its own copies: while it held the write ends, the loop below would
    // never see the end of the output, and while it held the input's read end, a writer would not
    // notice that the child had gone.
    close(input);
    close(full);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (setup.piped_input) {
        // Small enough for the pipe: the child reads it when it will.
        if (write(input_pipe[1], setup.input_text.data(), setup.input_text.size()) !=
            static_cast<ssize_t>(setup.input_text.size()))
            throw std::runtime_error("cannot write a child's input");
        // Closing the last write end is what gives the child its end of input after the text.
        close(input_pipe[1]);
    }
    process_result result;
    // An endless input is written as the child takes it, until its end of
    // the pipe is closed.
    std::thread feeder;
    if (endless)
        feeder = std::thread([&] {
            result.input_taken = flood(input_pipe[1], setup.endless_input, SIZE_MAX, -1);
            close(input_pipe[1]);
        });
    pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(setup.time_limit);
    int open_streams = 2;
    while (open_streams > 0) {
        // Checked on every turn, and poll waits at most 1000 ms, so a silent child is killed
        // within about a second of its limit. What it wrote before that and was already read stays
        // in the result, whose signal becomes SIGKILL.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(streams, 2, 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is why a finished stream is marked with -1
            // instead of being taken out of the array. Any event leads to a read, a hang-up too,
            // since bytes may still be waiting in the pipe.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
                // A chunk is what one read returned, 4096 bytes at most, and its time is when it
                // was read here. Two quick writes by the child can arrive as one chunk.
                if (i == 0 && setup.timed_output != nullptr)
                    setup.timed_output->emplace_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count(),
                        std::string(buffer, static_cast<size_t>(got)));
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Streams are still open here when the loop was left early, by the time limit or a failed
    // poll.
    for (const pollfd &stream : streams)
        if (stream.fd >= 0)
            close(stream.fd);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage's figures for children would mix in those
    // of other runs in the same process. Linux counts ru_maxrss in KiB.
    wait4(child, &status, 0, &usage);
    // Joined after the child is reaped, as the feeder goes on for as long as the child reads, and
    // before the result is returned, as the feeder stores its count in it.
    if (feeder.joinable())
        feeder.join();
    take_status(result, status);
    result.peak_kib = usage.ru_maxrss;
    return result;
}

// Sets one of the two fields and leaves the other at its default: an exit with 3 gives exit_code 3
// and signal 0, a SIGKILL gives exit_code -1 and signal 9.
void take_status(process_result &result, int status) {
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

std::string file_text(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// The processors this process may run on, which taskset or a cgroup's
// cpuset may make fewer than the machine has: more workers than those only
// take turns, and take them from the tests beside.
unsigned usable_processors() {
    cpu_set_t usable;
    // The call fails where the kernel's mask is larger than cpu_set_t. hardware_concurrency may
    // then answer 0 for "unknown", which the caller's minimum of two covers.
    if (sched_getaffinity(0, sizeof usable, &usable) == 0)
        return static_cast<unsigned>(CPU_COUNT(&usable));
    return std::thread::hardware_concurrency();
}

} // namespace

void for_each_in_parallel(size_t count, const std::string &parent,
                          const std::function<void(const std::string &, size_t)> &work) {
    // Workers draw the next index from this shared counter, so one slow item does not hold up the
    // rest. The counter runs past `count`: with 3 items and 2 workers, the draws 3 and 4 are what
    // end the two loops.
    std::atomic<size_t> next{0};
    const auto worker = [&](unsigned number) {
        // `parent` must exist already. The folder belongs to the worker, not to the item, so files
        // left by one index are still there for the next one that this worker draws.
        const std::string folder = parent + "/worker" + std::to_string(number);
        mkdir(folder.c_str(), 0700);
        for (size_t i; (i = next++) < count;)
            work(folder, i);
    };
    std::vector<std::thread> workers;
    const unsigned processors = std::max(2u, usable_processors());
    // An exception that leaves `work` would end the whole process, as it does from any
    // std::thread, so a check reports its faults by value instead.
    for (unsigned number = 0; number < processors; ++number)
        workers.emplace_back(worker, number);
    for (std::thread &running : workers)
        running.join();
}

std::vector<std::string>
faults_in_parallel(size_t count, const std::string &parent,
                   const std::function<std::string(const std::string &, size_t)> &check) {
    // Each run has a slot of its own, so no lock is needed.
    std::vector<std::string> found(count);
    for_each_in_parallel(count, parent,
                         [&](const std::string &folder, size_t i) { found[i] = check(folder, i); });
    // Erasing happens after all workers are joined and keeps the order: {"", "a", "", "b"} becomes
    // {"a", "b"}, so the position in the result no longer tells the index.
    std::erase_if(found, [](const std::string &fault) { return fault.empty(); });
    return found;
}

// Lowest byte first, two digits each: 3000 is 0x0BB8 and gives "b80b0000". The ninth character is
// the terminating null.
std::string hex_le32(uint32_t value) {
    char text[9];
    snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
             (value >> 16) & 0xFF, value >> 24);
    return text;
}

// The length is in bytes, each of them two hex digits, so zeros(4) is eight characters.
std::string zeros(size_t bytes) {
    return std::string(2 * bytes, '0');
}

// Twelve bytes, 24 digits: standby_record(1, 10) is "00000000", "01000000" and "0a000000" in a
// row.
std::string standby_record(uint32_t op, uint32_t value) {
    return zeros(4) + hex_le32(op) + hex_le32(value);
}

// 1 + 3 + 4 + 8 = 16 bytes, the same length as get_speed. The cast keeps a negative speed's two's
// complement bits, so -1 is sent as "ffffffff".
std::string set_speed(int32_t speed) {
    return "01" + zeros(3) + hex_le32(static_cast<uint32_t>(speed)) + zeros(8);
}

std::string libc_error_text(int number) {
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::string> known;
    const target &t = tools();
    // Held while the helper runs as well, so that workers asking for the same number at once start
    // it one time and the others find the text in the map. The key includes the helper's path,
    // which ties a text to its build.
    const std::lock_guard<std::mutex> held(lock);
    const auto key = std::make_pair(t.libc_strerror, number);
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    process_result result;
    if (t.vm_server.empty()) {
        std::vector<std::string> argv = t.emulator;
        argv.insert(argv.end(), {t.libc_strerror, std::to_string(number)});
        result = run_process(argv);
    } else {
        // The board's libc is on the board: the helper runs there, on a
        // board of its own.
        char folder[] = "/tmp/board-libc-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            throw std::runtime_error("cannot make a folder for libc-strerror");
        result = run_on_board(t, std::string(folder) + "/state", std::string(folder) + "/log",
                              t.libc_strerror, {std::to_string(number)});
        std::filesystem::remove_all(folder);
    }
    // The helper's output must end in a newline, which is cut off before the text is stored. A
    // failed run throws without storing anything, so a later call tries again.
    if (result.exit_code != 0 || result.out.empty() || result.out.back() != '\n')
        throw std::runtime_error("libc-strerror " + std::to_string(number) +
                                 " failed: " + result.err);
    return known[key] = result.out.substr(0, result.out.size() - 1);
}

// The text is looked up even for a count of 0, which then gives "".
std::string reports(size_t count, int number) {
    const std::string line = "ioctl: " + libc_error_text(number) + "\n";
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

std::string state_with(const std::vector<std::string> &changes) {
    std::vector<std::string> lines = {
        "standby_timeout=10", "disk_mask=3",         "standby_state=1",
        "program_speed=3000", "actual_speed=2950",   "status=0",
        "celsius=41",         "last_command_byte=0", "served_requests=0"};
    for (const std::string &change : changes) {
        // The '=' is part of the key and the match is at the start of a line, so "status=1"
        // replaces "status=0" and no other line. The line keeps its place, an unknown key throws,
        // and of two changes to one key the later holds.
        const std::string key = change.substr(0, change.find('=') + 1);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string &kept) {
            return kept.rfind(key, 0) == 0;
        });
        if (line == lines.end())
            throw std::runtime_error("no state key in " + change);
        *line = change;
    }
    std::string text = "# board-sim state\n";
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

void board::SetUp() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's. Just the paths of the state and the log are set here; neither file is created.
    char pattern[] = "/tmp/board-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    state_ = folder_ + "/state";
    log_ = folder_ + "/requests.log";
}

void board::TearDown() {
    // A failed test keeps its folder and prints where it is, so that the state and the log can be
    // examined.
    if (!HasFailure())
        std::filesystem::remove_all(folder_);
    else
        std::cerr << "board state and request log kept in " << folder_ << "\n";
}

process_result board::sim(const std::vector<std::string> &sim_options) {
    // No --log and no tool: the launcher gets the state file and the options alone.
    std::vector<std::string> argv = {tools().sim, "--state", state_};
    argv.insert(argv.end(), sim_options.begin(), sim_options.end());
    return run_process(argv);
}

std::vector<std::string> board_command(const target &t, const std::string &state,
                                       const std::string &log, const std::string &tool,
                                       const std::vector<std::string> &args,
                                       const std::vector<std::string> &sim_options) {
    if (!t.vm_server.empty())
        return emulated_board_command(t, state, log, tool, args, sim_options, output::captured);
    std::vector<std::string> argv = {t.sim, "--state", state, "--log", log, "--preload", t.preload};
    if (!t.emulator.empty()) {
        // The launcher takes the emulator as a single argument, so {"qemu-arm", "-L", "/sysroot"}
        // is passed as "qemu-arm -L /sysroot".
        std::string joined;
        for (const std::string &word : t.emulator)
            joined += (joined.empty() ? "" : " ") + word;
        argv.insert(argv.end(), {"--emulator", joined});
    }
    // The launcher's own options must come before the tool, since whatever follows the tool's path
    // is meant for the tool.
    argv.insert(argv.end(), sim_options.begin(), sim_options.end());
    argv.push_back(tool_path(t, tool));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

process_result run_on_board(const target &t, const std::string &state, const std::string &log,
                            const std::string &tool, const std::vector<std::string> &args,
                            const std::vector<std::string> &sim_options, output standard_output) {
    if (!t.vm_server.empty())
        return run_on_emulated_board(t, state, log, tool, args, sim_options, standard_output);
    return run_process(board_command(t, state, log, tool, args, sim_options), {}, standard_output);
}

process_result run_driver_alone(const target &t, const std::vector<std::string> &environment,
                                const std::string &tool, const std::vector<std::string> &args) {
    std::vector<std::string> argv = t.emulator;
    std::vector<std::string> variables = environment;
    // For an emulated tool the library is built for another machine. In the plain environment the
    // host's loader would try to load it into the emulator itself; qemu's -E sets the variable for
    // the emulated program alone, and has to precede that program's path.
    if (t.emulator.empty())
        variables.push_back("LD_PRELOAD=" + t.preload);
    else
        argv.insert(argv.end(), {"-E", "LD_PRELOAD=" + t.preload});
    argv.push_back(tool_path(t, tool));
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, variables);
}

std::vector<logged_socket> read_sockets(const std::string &log) {
    std::vector<logged_socket> result;
    for (const std::string &line : log_lines(log, "socket ")) {
        // Not const, for operator[]. A number missing from the line reads as "" and makes stoi
        // throw, so a malformed log stops the test instead of passing as zeros.
        auto f = fields(line);
        result.push_back({std::stoi(f["fd"]), std::stoi(f["domain"]), std::stoi(f["type"]),
                          std::stoi(f["protocol"])});
    }
    return result;
}

std::vector<logged_request> read_requests(const std::string &log) {
    std::vector<logged_request> result;
    for (const std::string &line : log_lines(log, "ioctl ")) {
        auto f = fields(line);
        // The request number is read as hex, with or without 0x. errno and pid may be absent and
        // then count as 0, while a missing text field becomes "".
        result.push_back({std::stoi(f["fd"]), std::stoul(f["request"], nullptr, 16), f["ifreq"],
                          f["data"], f["in"], f["out"], f["result"],
                          f.count("errno") != 0 ? std::stoi(f["errno"]) : 0,
                          f.count("pid") != 0 ? std::stoi(f["pid"]) : 0});
    }
    return result;
}

process_result board::run(const std::string &tool, const std::vector<std::string> &args,
                          const std::vector<std::string> &sim_options, output standard_output) {
    return run_on_board(tools(), state_, log_, tool, args, sim_options, standard_output);
}

std::vector<logged_socket> board::sockets() const {
    return read_sockets(log_);
}

std::vector<logged_request> board::requests() const {
    return read_requests(log_);
}

void board::clear_log() const {
    // A missing log reads as one without lines, so sockets() and requests() return nothing until a
    // later run writes it anew.
    unlink(log_.c_str());
}

std::string board::state_text() const {
    return file_text(state_);
}

void expect_one_channel(const std::vector<logged_socket> &sockets,
                        const std::vector<logged_request> &requests) {
    const target &t = tools();
    // A kernel driver sees neither socket() nor descriptors, only the
    // process that calls it: there, every request comes from one process.
    if (t.vm_server.empty()) {
        // ASSERT leaves the function here, which keeps the sockets[0] below from reading an empty
        // vector.
        ASSERT_EQ(sockets.size(), 1u) << "one socket per run";
        EXPECT_EQ(sockets[0].domain, 2) << "AF_INET";
        EXPECT_EQ(sockets[0].type, 2) << "SOCK_DGRAM";
        EXPECT_EQ(sockets[0].protocol, 0);
    }
    for (const logged_request &request : requests) {
        if (t.vm_server.empty())
            EXPECT_EQ(request.fd, sockets[0].fd) << "every request on the one socket";
        else
            EXPECT_EQ(request.pid, requests[0].pid) << "every request from the one process";
        // The length has to hold before the text is cut up, since the offsets below count on it.
        // On a 64-bit target the 80 digits are 32 of name, 16 of pointer and 32 of zeros; on a
        // 32-bit one the 64 digits are 32, 8 and 24.
        ASSERT_EQ(request.ifreq.size(), 2 * t.ifreq_bytes) << request.ifreq;
        EXPECT_EQ(request.ifreq.substr(0, 32), "6567696761300000"
                                               "0000000000000000")
            << "\"egiga0\" and zeros to the 16th byte";
        const std::string pointer = request.ifreq.substr(32, 2 * t.pointer_bytes);
        EXPECT_NE(pointer, zeros(t.pointer_bytes)) << "ifr_data holds the record's address";
        EXPECT_EQ(request.ifreq.substr(32 + 2 * t.pointer_bytes),
                  zeros(t.ifreq_bytes - 16 - t.pointer_bytes))
            << "nothing else of the union set";
        EXPECT_EQ(request.data, requests[0].data) << "one record for the whole run";
    }
}

} // namespace board_test
