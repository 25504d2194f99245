// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The state file under load and under kills: many runs at once on one board
// lose no request, and a run killed at any moment leaves a whole state file
// and no lock held. Sized for a 2-core machine.
#include "board_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace board_test;

namespace {

std::string launcher() {
    return std::filesystem::path(tools().sim).filename().string() + ": ";
}

// Whether every line of `err` is a launcher's notice that it waits for the
// state file: the one thing overlapping runs may say.
bool only_waiting_notices(const std::string &err, const std::string &state) {
    std::istringstream lines(err);
    const std::string notice =
        launcher() + "waiting for the state file " + state + ", in use by process ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(notice, 0) != 0)
            return false;
    return true;
}

using state_file_under_load = board;

TEST_F(state_file_under_load, runs_at_once_lose_no_request) {
    // 32 runs at once, each running three tools in turn, one of them
    // setting a speed of its own; a quarter of them also change the state
    // in the launcher. Every request is counted, and the speed that the
    // board keeps is one that a run set.
    constexpr size_t runs = 32;
    constexpr size_t tools_per_run = 3;
    ASSERT_EQ(sim({"--reset"}).exit_code, 0);
    struct tool_run {
        std::string tool;
        std::vector<std::string> args;
        size_t requests;
    };
    const tool_run cycle[] = {
        {"disk-standby", {}, 2}, {"speed-control", {"s"}, 2}, {"temperature-read", {}, 1}};
    std::vector<std::vector<process_result>> results(runs);
    std::vector<std::thread> threads;
    size_t expected = 0;
    for (size_t i = 0; i < runs; ++i)
        for (size_t j = 0; j < tools_per_run; ++j)
            expected += cycle[(i + j) % 3].requests;
    for (size_t i = 0; i < runs; ++i)
        threads.emplace_back([&, i] {
            for (size_t j = 0; j < tools_per_run; ++j) {
                const tool_run &next = cycle[(i + j) % 3];
                std::vector<std::string> args = next.args;
                if (next.tool == "speed-control")
                    args.push_back(std::to_string(2000 + i));
                const std::vector<std::string> options =
                    i % 4 == 0 ? std::vector<std::string>{"--set", "disk_mask=3"}
                               : std::vector<std::string>{};
                results[i].push_back(run(next.tool, args, options));
            }
        });
    for (std::thread &thread : threads)
        thread.join();

    for (size_t i = 0; i < runs; ++i) {
        for (const process_result &result : results[i]) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_TRUE(only_waiting_notices(result.err, state_)) << result.err;
            // A tool's requests overlap in silence.
            if (i % 4 != 0 && tools().vm_server.empty()) {
                EXPECT_EQ(result.err, "");
            }
        }
    }
    EXPECT_THAT(state_text(),
                ::testing::HasSubstr("served_requests=" + std::to_string(expected) + "\n"));
    EXPECT_EQ(requests().size(), expected) << "every request logged";
    const std::string state = state_text();
    const size_t at = state.find("program_speed=");
    ASSERT_NE(at, std::string::npos) << state;
    const int speed = std::stoi(state.substr(at + 14));
    EXPECT_TRUE(speed >= 2000 && speed < 2000 + static_cast<int>(runs)) << speed;
}

// Starts a run with its output dropped; the caller kills and reaps it.
pid_t start(const std::vector<std::string> &argv) {
    std::vector<std::string> words = argv;
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Whether a state file's text is whole: a board-sim state file, every line
// ended, the count of requests in it.
bool is_whole(const std::string &text) {
    return text.rfind("# board-sim state\n", 0) == 0 && text.back() == '\n' &&
           text.find("\nserved_requests=") != std::string::npos;
}

TEST_F(state_file_under_load, kills_at_any_moment_leave_a_whole_file_and_no_lock_held) {
    ASSERT_EQ(sim({"--reset"}).exit_code, 0);
    // A run's length here, so that the kills fall anywhere in one.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(run("disk-standby", {"12"}).exit_code, 0);
    const auto one_run = (std::chrono::steady_clock::now() - started) / 3;

    // Four killers at once, each killing its runs at random moments: tools
    // whose driver writes back, and launchers that write back --set.
    constexpr int killers = 4;
    constexpr int kills_each = 40;
    const unsigned seed = std::random_device{}();
    std::vector<std::string> torn(killers);
    std::vector<std::thread> threads;
    for (int k = 0; k < killers; ++k)
        threads.emplace_back([&, k] {
            std::mt19937 random(seed + static_cast<unsigned>(k));
            std::uniform_int_distribution<long> moment(
                0, 3 * std::chrono::duration_cast<std::chrono::microseconds>(one_run).count() / 2);
            for (int i = 0; i < kills_each; ++i) {
                const std::vector<std::string> argv =
                    i % 2 == 0 ? board_command(tools(), state_, log_, "disk-standby", {"12"})
                               : std::vector<std::string>{tools().sim, "--state", state_, "--set",
                                                          "celsius=" + std::to_string(i)};
                const pid_t pid = start(argv);
                if (pid < 0) {
                    torn[k] = "cannot start a run";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                const std::string text = state_text();
                if (!is_whole(text))
                    torn[k] = "after kill " + std::to_string(i) + ": [" + text + "]";
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const std::string &fault : torn)
        EXPECT_EQ(fault, "") << "seed " << seed;

    // No lock is left held: the next run goes on at once, without waiting.
    const auto next = std::chrono::steady_clock::now();
    const process_result set = sim({"--set", "celsius=77"});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - next, std::chrono::seconds(5));
    const process_result shown = sim({"--show"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_THAT(shown.out, ::testing::HasSubstr("celsius=77\n"));
    // Nor any half-written new state: a later write-back clears what a killed
    // one left.
    for (const auto &entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "state" || name == "state.lock" || name.rfind("requests.log", 0) == 0)
            << name;
    }
}

} // namespace
