// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm among other users and faults: a server that never destroys a file
// and never outlives itself or its board, a client that holds the others
// briefly at most, a server and a client that deal with no other user but
// each other's own and root, and options that are all applied, or refused
// before the board boots.
#include "board_channel.h"
#include "board_run.h"
#include "emulated_board.h"
#include "flooding.h"
#include "vm_link.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace board_test;

namespace {

// The process whose command line holds every one of `words`, or 0.
pid_t process_with(const std::vector<std::string> &words) {
    DIR *processes = opendir("/proc");
    pid_t found = 0;
    for (dirent *entry; processes != nullptr && found == 0 && (entry = readdir(processes));) {
        const pid_t pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string line = file_text("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        bool all = !line.empty();
        for (const std::string &word : words)
            all = all && line.find(word) != std::string::npos;
        if (all)
            found = pid;
    }
    if (processes != nullptr)
        closedir(processes);
    return found;
}

bool alive(pid_t pid) {
    return pid > 0 && kill(pid, 0) == 0 &&
           file_text("/proc/" + std::to_string(pid) + "/stat").find(") Z ") == std::string::npos;
}

// Waits up to `seconds` for `done`.
bool within(double seconds, const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class vm_server : public board {
  protected:
    void SetUp() override {
        board::SetUp();
        socket_ = folder_ + "/server.sock";
    }
    void TearDown() override {
        run_process({tools().sim, "--server", socket_, "--quit"});
        board::TearDown();
    }
    process_result board_vm(const std::vector<std::string> &args, process_setup setup = {}) const {
        std::vector<std::string> argv = {tools().sim};
        argv.insert(argv.end(), args.begin(), args.end());
        setup.environment.insert(setup.environment.end(),
                                 {"BOARD_VM_SERVER=", "BOARD_VM_STATE=" + state_});
        return run_process(argv, setup);
    }
    // A run on the server's board.
    process_result served(const std::vector<std::string> &args, process_setup setup = {}) const {
        std::vector<std::string> argv = {"--server", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return board_vm(argv, std::move(setup));
    }
    process_result serve(const std::vector<std::string> &options = {}) const {
        std::vector<std::string> args = {"--serve", socket_, "--image", tools().vm_image};
        args.insert(args.end(), options.begin(), options.end());
        return board_vm(args);
    }
    pid_t server() const {
        return process_with({"--serve", socket_});
    }
    // The board that the server keeps: its qemu, a child of the server.
    pid_t board_of(pid_t server) const {
        std::istringstream children(file_text("/proc/" + std::to_string(server) + "/task/" +
                                              std::to_string(server) + "/children"));
        for (pid_t child; children >> child;)
            if (file_text("/proc/" + std::to_string(child) + "/cmdline")
                    .rfind("qemu-system-arm", 0) == 0)
                return child;
        return 0;
    }
    std::string socket_;
};

// The peak resident size of a process that runs, in KiB.
long peak_kib(pid_t pid) {
    std::istringstream status(file_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(vm_server, takes_the_place_of_nothing_but_a_dead_socket) {
    std::ofstream(socket_) << "data\n";
    const process_result refused = serve();
    EXPECT_EQ(refused.err, "board-vm: " + socket_ + " is not a socket; it is left as it is\n");
    EXPECT_EQ(refused.exit_code, 125);
    EXPECT_EQ(file_text(socket_), "data\n");
    unlink(socket_.c_str());
    // A socket that nobody answers on is taken over.
    const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(dead);
    ASSERT_EQ(serve().exit_code, 0);
    // A live one is not.
    const process_result second = serve();
    EXPECT_EQ(second.err, "board-vm: a board-vm server already serves " + socket_ + "\n");
    EXPECT_EQ(second.exit_code, 125);
    const process_result served = board_vm({"--server", socket_, "temperature-read"});
    EXPECT_EQ(served.out, "41 C  105 F\n") << "the first server still serves";
}

struct signal_case : named_case {
    int number;
};

const signal_case signal_cases[] = {
    {{"term"}, SIGTERM}, {{"interrupt"}, SIGINT}, {{"hang_up"}, SIGHUP}, {{"kill"}, SIGKILL}};

class server_signal : public vm_server, public ::testing::WithParamInterface<signal_case> {};

// Ended from outside, the server ends its board too; asked to, it removes
// its socket as well.
TEST_P(server_signal, ends_its_board) {
    ASSERT_EQ(serve().exit_code, 0);
    const pid_t served = server();
    ASSERT_TRUE(alive(served));
    const pid_t board = board_of(served);
    ASSERT_TRUE(alive(board));
    ASSERT_EQ(kill(served, GetParam().number), 0);
    EXPECT_TRUE(within(10, [&] { return !alive(served) && !alive(board); }))
        << "the server or its board outlived the signal";
    struct stat status;
    if (GetParam().number != SIGKILL) {
        EXPECT_NE(lstat(socket_.c_str(), &status), 0) << "the socket was removed";
    }
    // Whatever was left, a new server takes its place.
    EXPECT_EQ(serve().exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(vm_server, server_signal, ::testing::ValuesIn(signal_cases), case_name);

// A call that sets up a test must work; gtest reports the exception.
void must(int result, const std::string &what) {
    if (result != 0)
        throw std::runtime_error(what + ": " + strerror(errno));
}

// Runs `args` as another user, nobody, with a state file of its own; as
// root the test can make that user's files, and the launcher's folder is
// open to it.
class other_users_run {
  public:
    static constexpr uid_t other_user = 65534;

    // Empty when the test cannot run as nobody here.
    static std::string why_not() {
        if (geteuid() != 0)
            return "running as another user needs root";
        const process_result probe = run_process({"setpriv", "--reuid=65534", "--regid=65534",
                                                  "--clear-groups", tools().sim, "--version"});
        return probe.exit_code == 0 ? "" : "board-vm cannot be run as nobody here";
    }
    // `folder` is the test's own: opened to nobody, with a folder of its own.
    explicit other_users_run(const std::string &folder) : state_(folder + "/nobody/state") {
        must(chmod(folder.c_str(), 0711), folder);
        must(mkdir((folder + "/nobody").c_str(), 0700), folder + "/nobody");
        must(chown((folder + "/nobody").c_str(), other_user, other_user), folder + "/nobody");
    }
    process_result operator()(const std::vector<std::string> &args) const {
        std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", tools().sim};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, {"BOARD_VM_SERVER=", "BOARD_VM_STATE=" + state_});
    }

  private:
    std::string state_;
};

// Another user on the machine reaches no server of root's, whatever umask it
// was made under and whatever mode its socket is given: a run of theirs would
// run as root on root's board, and a --quit would end it.
struct other_client_case : named_case {
    mode_t umask_at_start;
    mode_t opened_to; // the socket's mode once the server is up, or 0 as made
    std::string says; // %s: the socket
};

// clang-format off
const other_client_case other_client_cases[] = {
    {{"under_umask_000"},     0,    0,    "no board-vm server on %s: Permission denied"},
    {{"socket_open_to_all"},  022,  0666, "the board-vm server on %s serves only root, not user 65534"},
};
// clang-format on

class other_users_client : public vm_server,
                           public ::testing::WithParamInterface<other_client_case> {};

TEST_P(other_users_client, is_refused_and_the_server_serves_on) {
    const other_client_case &c = GetParam();
    const std::string why_not = other_users_run::why_not();
    if (!why_not.empty())
        GTEST_SKIP() << why_not;
    const other_users_run as_other(folder_);
    const mode_t umask_before = umask(c.umask_at_start);
    const process_result served = serve();
    umask(umask_before);
    ASSERT_EQ(served.exit_code, 0) << served.err;
    struct stat status;
    ASSERT_EQ(lstat(socket_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "only its user may connect";
    if (c.opened_to != 0) {
        ASSERT_EQ(chmod(socket_.c_str(), c.opened_to), 0);
    }

    std::string says = c.says;
    says.replace(says.find("%s"), 2, socket_);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--server", socket_, "id", "-u"},
          std::vector<std::string>{"--server", socket_, "--quit"}}) {
        const process_result refused = as_other(args);
        EXPECT_EQ(refused.out, "") << args.back();
        EXPECT_EQ(refused.err, "board-vm: " + says + "\n") << args.back();
        EXPECT_EQ(refused.exit_code, 125) << args.back();
    }
    const process_result own = board_vm({"--server", socket_, "temperature-read"});
    EXPECT_EQ(own.out, "41 C  105 F\n") << own.err;
    EXPECT_EQ(own.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(vm_server, other_users_client, ::testing::ValuesIn(other_client_cases),
                         case_name);

// A listener of the test's own that answers as a server does: it says that
// the board is ready and takes whatever a client then sends, until the
// client goes or has been silent for a second. It listens as `listen_as`,
// the user a client sees at the other end, whoever owns its socket.
class fake_server {
  public:
    fake_server(const std::string &path, uid_t listen_as) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            throw std::runtime_error("cannot make a pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_fds[0]);
            serve(path, listen_as, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        said_ = pipe_fds[0];
        char ready = 0;
        if (pid_ < 0 || read(said_, &ready, 1) != 1)
            throw std::runtime_error("the fake server did not start on " + path);
    }
    ~fake_server() {
        stop();
    }
    // Stops it; the bytes that each client sent it.
    std::string received() {
        stop();
        return said_text_;
    }

  private:
    [[noreturn]] static void serve(const std::string &path, uid_t listen_as, int say) {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (listener < 0 ||
            bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            setgroups(0, nullptr) != 0 || setresgid(listen_as, listen_as, listen_as) != 0 ||
            setresuid(listen_as, listen_as, listen_as) != 0 || listen(listener, 8) != 0)
            _exit(1);
        if (write(say, "r", 1) != 1)
            _exit(1);
        for (;;) {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            char head[CHANNEL_HEAD_MAX];
            const size_t length = channel_head(head, sizeof head, CHANNEL_READY, 0);
            send(client, head, length, MSG_NOSIGNAL);
            size_t got = 0;
            for (pollfd waiting = {client, POLLIN, 0}; poll(&waiting, 1, 1000) > 0;) {
                char chunk[4096];
                const ssize_t part = read(client, chunk, sizeof chunk);
                if (part <= 0)
                    break;
                got += static_cast<size_t>(part);
            }
            close(client);
            char line[32];
            const int used = snprintf(line, sizeof line, "%zu\n", got);
            if (write(say, line, static_cast<size_t>(used)) != used)
                _exit(1);
        }
    }
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        char chunk[512];
        for (ssize_t got; (got = read(said_, chunk, sizeof chunk)) > 0;)
            said_text_.append(chunk, static_cast<size_t>(got));
        close(said_);
    }
    pid_t pid_ = 0;
    int said_ = -1;
    std::string said_text_;
};

// A client sends nothing to a server that another user could be behind:
// neither its state, nor its arguments, nor its input, nor a --quit. The
// socket, a folder or link on its way, and the server's own user count.
struct other_server_case : named_case {
    // Sets up the listener at `socket`, below the test's `folder`; the
    // socket the client is given.
    std::function<std::string(const std::string &folder, std::unique_ptr<fake_server> &)> listen;
    std::string says; // %s: the socket the client is given, %f: the test's folder
};

// A folder of the test's that every user may write in, as /tmp.
std::string shared_folder(const std::string &folder) {
    const std::string shared = folder + "/shared";
    must(mkdir(shared.c_str(), 0700), shared);
    must(chmod(shared.c_str(), 01777), shared);
    return shared;
}

// clang-format off
const other_server_case other_server_cases[] = {
    {{"socket_of_another_user"}, [](const std::string &f, std::unique_ptr<fake_server> &s) {
        const std::string socket = shared_folder(f) + "/server.sock";
        s = std::make_unique<fake_server>(socket, 0);
        must(chown(socket.c_str(), other_users_run::other_user, other_users_run::other_user), "chown");
        return socket; },
     "the board-vm server's socket %s belongs to user 65534, not to you or root; it is not used"},
    {{"folder_of_another_user"}, [](const std::string &f, std::unique_ptr<fake_server> &s) {
        must(mkdir((f + "/theirs").c_str(), 0755), "mkdir");
        must(chown((f + "/theirs").c_str(), other_users_run::other_user, other_users_run::other_user), "chown");
        s = std::make_unique<fake_server>(f + "/theirs/server.sock", 0);
        return f + "/theirs/server.sock"; },
     "the board-vm server's socket %s lies in the folder %f/theirs, which belongs to user 65534, not to you or root; it is not used"},
    {{"link_of_another_user"}, [](const std::string &f, std::unique_ptr<fake_server> &s) {
        s = std::make_unique<fake_server>(f + "/server.sock", 0);
        const std::string link = shared_folder(f) + "/link.sock";
        must(symlink((f + "/server.sock").c_str(), link.c_str()), "symlink");
        must(lchown(link.c_str(), other_users_run::other_user, other_users_run::other_user), "lchown");
        return link; },
     "the board-vm server's socket %s is a symbolic link of user 65534, not of you or root; it is not followed"},
    {{"server_of_another_user"}, [](const std::string &f, std::unique_ptr<fake_server> &s) {
        const std::string socket = shared_folder(f) + "/server.sock";
        s = std::make_unique<fake_server>(socket, other_users_run::other_user);
        return socket; },
     "the board-vm server on %s runs as user 65534, not as you or root; nothing is sent to it"},
};
// clang-format on

class other_users_server : public vm_server,
                           public ::testing::WithParamInterface<other_server_case> {};

TEST_P(other_users_server, is_sent_nothing) {
    const other_server_case &c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a socket or a folder to another user needs root";
    std::unique_ptr<fake_server> listener;
    const std::string socket = c.listen(folder_, listener);
    std::string says = c.says;
    says.replace(says.find("%s"), 2, socket);
    if (says.find("%f") != std::string::npos)
        says.replace(says.find("%f"), 2, folder_);
    ASSERT_EQ(sim({"--set", "celsius=44"}).exit_code, 0);

    // Named by --server, by $BOARD_VM_SERVER, and asked to quit.
    const std::pair<std::vector<std::string>, std::vector<std::string>> ways[] = {
        {{"--server", socket, "temperature-read"}, {"BOARD_VM_SERVER="}},
        {{"temperature-read"}, {"BOARD_VM_SERVER=" + socket}},
        {{"--server", socket, "--quit"}, {"BOARD_VM_SERVER="}},
    };
    for (const auto &[args, environment] : ways) {
        std::vector<std::string> argv = {tools().sim, "--state", state_};
        argv.insert(argv.end(), args.begin(), args.end());
        const process_result refused = run_process(argv, environment);
        EXPECT_EQ(refused.out, "") << args.front();
        EXPECT_EQ(refused.err, "board-vm: " + says + "\n") << args.front();
        EXPECT_EQ(refused.exit_code, 125) << args.front();
    }
    const std::string received = listener->received();
    EXPECT_EQ(received.find_first_not_of("0\n"), std::string::npos)
        << "bytes that each client sent: " << received;
}

INSTANTIATE_TEST_SUITE_P(vm_server, other_users_server, ::testing::ValuesIn(other_server_cases),
                         case_name);

TEST_F(vm_server, notices_a_board_that_died_while_idle) {
    ASSERT_EQ(serve().exit_code, 0);
    const pid_t board = board_of(server());
    ASSERT_TRUE(alive(board));
    ASSERT_EQ(kill(board, SIGKILL), 0);
    // The server sees it go and reaps it: no zombie waits for the next client.
    EXPECT_TRUE(within(10, [&] { return kill(board, 0) != 0 && errno == ESRCH; }))
        << "the dead board was left a zombie";
    const process_result next = board_vm({"--server", socket_, "temperature-read"});
    EXPECT_EQ(next.out, "41 C  105 F\n");
    EXPECT_EQ(next.err, "") << "the next client gets a fresh board";
    EXPECT_EQ(next.exit_code, 0);
}

// A client that connects and says nothing holds the others for the few
// seconds a client has to send its request, no longer.
TEST_F(vm_server, holds_a_silent_client_briefly) {
    ASSERT_EQ(serve().exit_code, 0);
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const auto start = std::chrono::steady_clock::now();
    const process_result next = board_vm({"--server", socket_, "temperature-read"});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(silent);
    EXPECT_EQ(next.out, "41 C  105 F\n") << next.err;
    EXPECT_LT(took, 20.0) << "a silent client held the server";
}

// A log that cannot take lines is found out before the run, which then
// changes nothing.
TEST_F(vm_server, log_is_checked_before_the_run) {
    const std::string log = folder_ + "/no/such/folder/log";
    const process_result result =
        board_vm({"--image", tools().vm_image, "--log", log, "byte-command", "4"});
    EXPECT_EQ(result.err,
              "board-vm: cannot open the request log " + log + ": " + strerror(ENOENT) + "\n");
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(state_text(), "") << "no run changed the state";
}

TEST_F(vm_server, applies_every_set) {
    std::vector<std::string> args;
    for (int celsius = 0; celsius < 70; ++celsius)
        args.insert(args.end(), {"--set", "celsius=" + std::to_string(celsius)});
    args.push_back("--show");
    const process_result shown = board_vm(args);
    EXPECT_THAT(shown.out, ::testing::HasSubstr("celsius=69\n"));
    EXPECT_EQ(shown.exit_code, 0);
    args.back() = "temperature-read";
    args.insert(args.begin(), {"--image", tools().vm_image});
    const process_result run = board_vm(args);
    EXPECT_EQ(run.out, "69 C  156 F\n") << run.err;
}

// Ten thousand settings cost what board-sim's cost: no board is booted for
// them, and the state reaches the driver in one piece.
TEST_F(vm_server, takes_many_settings_at_once) {
    std::vector<std::string> args;
    for (int i = 0; i < 10000; ++i)
        args.insert(args.end(), {"--set", "status=" + std::to_string(i)});
    const auto start = std::chrono::steady_clock::now();
    const process_result set = board_vm(args);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_THAT(state_text(), ::testing::HasSubstr("status=9999\n"));
    EXPECT_LT(took, 5.0);
}

TEST_F(vm_server, refuses_a_huge_value_before_the_board_boots) {
    const std::string nowhere = folder_ + "/no-image";
    const std::string huge(100000, 'x');
    const process_result result = board_vm({"--image", nowhere, "--refuse", huge, "clock-read"});
    EXPECT_EQ(result.err, "board-vm: --refuse: a rule of 100000 characters is too long\n");
    EXPECT_EQ(result.exit_code, 125);
}

// A board that stops answering, as one does whose kernel panicked, is given
// up after a bounded silence, or once the run's time limit is past; the next
// run has a fresh board.
struct silent_board_case : named_case {
    std::vector<std::string> serve_options, options;
    std::string says;
};

const silent_board_case silent_board_cases[] = {
    {{"without_time_limit"},
     {},
     {},
     "the board stopped answering: nothing came from it for " +
         std::to_string(CHANNEL_SILENCE_SECONDS) + " seconds; its power is cut"},
    {{"with_silence_limit"},
     {"--silence-limit", "4"},
     {},
     "the board stopped answering: nothing came from it for 4 seconds; its power is cut"},
    {{"with_time_limit"},
     {},
     {"--time-limit", "3"},
     "the board stopped answering: nothing came from it after the run's time limit; its power is "
     "cut"},
};

class silent_board : public vm_server, public ::testing::WithParamInterface<silent_board_case> {};

TEST_P(silent_board, is_given_up) {
    ASSERT_EQ(serve(GetParam().serve_options).exit_code, 0);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"sh", "-c", "echo c >/proc/sysrq-trigger; sleep 60"});
    const process_result panicked = served(args);
    EXPECT_EQ(panicked.err, "board-vm: " + GetParam().says + "\n");
    EXPECT_EQ(panicked.exit_code, 125);
    const process_result next = served({"temperature-read"});
    EXPECT_EQ(next.out, "41 C  105 F\n") << next.err;
    EXPECT_EQ(next.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(vm_server, silent_board, ::testing::ValuesIn(silent_board_cases),
                         case_name);

// A program that ends while input still comes is seen to end, every time.
TEST_F(vm_server, run_ends_while_input_comes) {
    ASSERT_EQ(serve().exit_code, 0);
    process_setup yes;
    yes.endless_input = "y\n";
    int ended = 0;
    for (int i = 0; i < 40; ++i) {
        const process_result result = served({"--time-limit", "10", "head", "-n", "1"}, yes);
        EXPECT_EQ(result.out, "y\n") << "run " << i << ": " << result.err;
        ended += result.out == "y\n" && result.err.empty() && result.exit_code == 0;
    }
    EXPECT_EQ(ended, 40);
}

// Input faster than the board takes it waits where it comes from: board-vm
// and its server read it only as the board takes it, and the run ends when
// its program does.
TEST_F(vm_server, takes_input_only_as_the_board_does) {
    ASSERT_EQ(serve().exit_code, 0);
    process_setup zeros;
    zeros.endless_input = std::string(4096, '\0');
    const process_result result = served({"sh", "-c", "sleep 5"}, zeros);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_LT(result.input_taken, 4u << 20);
    EXPECT_LT(result.peak_kib, 32 << 10) << "board-vm's own peak, in KiB";
    EXPECT_LT(peak_kib(server()), 32 << 10) << "the server's peak, in KiB";
}

// A request longer than the board takes is refused before it is whole.
TEST_F(vm_server, refuses_a_request_too_long) {
    ASSERT_EQ(serve().exit_code, 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    vm_link server_link{unique_fd(fd)};
    vm_message ready;
    ASSERT_TRUE(read_message(server_link, CHANNEL_READY, ready,
                             vm_clock::now() + std::chrono::seconds(30)));
    char head[CHANNEL_HEAD_MAX];
    const std::string state =
        std::string(head, channel_head(head, sizeof head, CHANNEL_STATE, CHANNEL_VALUE_MAX)) +
        std::string(CHANNEL_VALUE_MAX, 'x');
    EXPECT_LT(flood(fd, state, 100 * state.size()), 16u << 20);
    vm_message answer;
    read_message(server_link, CHANNEL_END, answer, vm_clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(value_of(answer, CHANNEL_ERROR), "the request is longer than the board takes (" +
                                                   std::to_string(CHANNEL_MESSAGE_MAX) + " bytes)");
    EXPECT_LT(peak_kib(server()), 64 << 10) << "the server's peak, in KiB";
    EXPECT_EQ(served({"temperature-read"}).out, "41 C  105 F\n");
}

} // namespace
