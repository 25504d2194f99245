// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <poll.h>
#include <sys/random.h>
#include <utility>

namespace {

// The board's clock is set from this machine's just before each run, local
// offset included, as a board that keeps its time from the network would.
vm_field clock_stamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {CHANNEL_CLOCK, std::to_string(now.tv_sec) + " " + std::to_string(now.tv_nsec) + " " +
                               std::to_string(local.tm_gmtoff)};
}

// Fresh randomness for a resumed board, whose kernel's pool is otherwise the
// saved board's on every resume.
vm_field entropy() {
    std::string bytes(CHANNEL_ENTROPY_MAX, '\0');
    for (size_t got = 0; got < bytes.size();) {
        const ssize_t now = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (now < 0 && errno != EINTR)
            break;
        got += now > 0 ? static_cast<size_t>(now) : 0;
    }
    return {CHANNEL_ENTROPY, bytes};
}

// The seconds of a request's time limit as the client checked them, or 0.
unsigned time_limit_of(const vm_message &request) {
    const std::string text = value_of(request, CHANNEL_TIME_LIMIT);
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::stoul(text));
}

// The times that a run keeps on this machine. The agent ends the run at its
// time limit; the host a moment later, in case the board does not. The
// agent says it is alive while the run goes on; the time it has to say so
// runs only while its channel is read. A board that shuts down is silent for
// longer, and a board that stopped has a grace to say what it holds.
class run_clock {
  public:
    // What has passed.
    enum class passed { nothing, grace, limit_alive, limit_silent, silence, shutdown };

    // The run starts now, with a time limit of `limit` seconds, or none,
    // and gives the board up once it has been silent for `silence` seconds.
    void start(unsigned limit, unsigned silence) {
        limit_ = limit;
        silence_ = silence;
        heard_ = vm_clock::now();
        if (limit == 0)
            return;
        board_limit_ = heard_ + std::chrono::seconds(limit);
        host_limit_ = board_limit_ + std::chrono::seconds(CHANNEL_TIME_LIMIT_GRACE_SECONDS);
    }
    unsigned limit() const {
        return limit_;
    }
    unsigned silence() const {
        return silence_;
    }
    void heard(vm_clock::time_point now) {
        heard_ = now;
    }
    // The board has said it shuts down.
    void shutting_down(vm_clock::time_point now) {
        if (shutting_down_)
            return;
        shutting_down_ = true;
        shutdown_deadline_ = now + std::chrono::seconds(CHANNEL_SHUTDOWN_SECONDS);
    }
    // A stopped board has the grace from now.
    void grace_from(vm_clock::time_point now) {
        power_deadline_ = now + std::chrono::milliseconds(CHANNEL_POWER_GRACE_MS);
    }
    // When the next deadline passes.
    vm_clock::time_point next(bool stopped, bool reading_board) const {
        return std::min(stopped ? power_deadline_ : silence_deadline(reading_board), host_limit_);
    }
    passed check(vm_clock::time_point now, bool stopped, bool reading_board) const {
        if (stopped && now >= std::min(power_deadline_, host_limit_))
            return passed::grace;
        // A board that was heard after the time limit is alive and ended
        // the run too late; one that was not has stopped answering.
        if (now >= host_limit_)
            return heard_ >= board_limit_ ? passed::limit_alive : passed::limit_silent;
        if (!stopped && now >= silence_deadline(reading_board))
            return shutting_down_ ? passed::shutdown : passed::silence;
        return passed::nothing;
    }

  private:
    vm_clock::time_point silence_deadline(bool reading_board) const {
        if (shutting_down_)
            return shutdown_deadline_;
        if (reading_board)
            return heard_ + std::chrono::seconds(silence_);
        return vm_clock::time_point::max();
    }

    unsigned limit_ = 0;
    unsigned silence_ = CHANNEL_SILENCE_SECONDS;
    vm_clock::time_point board_limit_ = vm_clock::time_point::max();
    vm_clock::time_point host_limit_ = vm_clock::time_point::max();
    vm_clock::time_point heard_;
    bool shutting_down_ = false;
    vm_clock::time_point shutdown_deadline_ = vm_clock::time_point::max();
    vm_clock::time_point power_deadline_ = vm_clock::time_point::max();
};

// The client's input on its way to the board: it waits here until the agent
// has room for it, no more than the window beyond what the program took.
class input_flow {
  public:
    // An empty piece is the input's end.
    void add(const std::string &piece) {
        if (piece.empty())
            end_waits_ = true;
        else
            input_ += piece;
    }
    // Sends the agent what it has room for, and the end once all is sent.
    void pass_on(vm_link &agent) {
        while (!input_.empty() && ahead_ < CHANNEL_INPUT_WINDOW) {
            const size_t piece = std::min({input_.size(), CHANNEL_INPUT_WINDOW - ahead_, most});
            agent.send(CHANNEL_INPUT, std::string_view(input_).substr(0, piece));
            input_.erase(0, piece);
            ahead_ += piece;
        }
        if (end_waits_ && input_.empty()) {
            agent.send(CHANNEL_INPUT);
            end_waits_ = false;
        }
    }
    // The agent says how much more of it the program took.
    void taken(const std::string &count) {
        ahead_ -= std::min<size_t>(strtoull(count.c_str(), nullptr, 10), ahead_);
    }
    // Whether input waits for the agent: no more is read from the client.
    bool waiting() const {
        return !input_.empty() || end_waits_;
    }

  private:
    // The largest piece of input sent in one field.
    static constexpr size_t most = 4096;

    std::string input_;
    bool end_waits_ = false;
    size_t ahead_ = 0; // sent to the agent and not yet taken
};

// The report that the agent sends once the run has ended, within its bound.
// What the board holds after the run, its state and log, is held back: a
// stop's notice brought it as the power went, the log up to the stop, and
// that is what is kept, reported or not.
class run_report {
  public:
    // Passes a field of the report on, or holds it; false for a field that is
    // none of a report's, or one too many.
    bool take(vm_field &field, vm_link &client) {
        if (!report_field(field.field))
            return false;
        size_ += CHANNEL_HEAD_MAX + field.value.size();
        if (size_ > CHANNEL_MESSAGE_MAX)
            return false;
        status_told_ = status_told_ || field.field == CHANNEL_STATUS;
        if (field.field == CHANNEL_STATE_AFTER || field.field == CHANNEL_LOG ||
            field.field == CHANNEL_LOG_DROPPED)
            held_.push_back(std::move(field));
        else
            client.send(field.field, field.value);
        return true;
    }
    // Ends the client's report: with what the stop's notice brought, for a
    // board that stopped.
    void finish(vm_link &client, const power_reader *stop) {
        if (stop != nullptr) {
            if (!status_told_)
                client.send(CHANNEL_STATUS, CHANNEL_STATUS_POWER);
            held_ = stop->held();
        }
        client.send(held_);
        if (stop != nullptr)
            client.send(CHANNEL_STOPPED, CHANNEL_YES);
        client.send(CHANNEL_END);
    }

  private:
    static bool report_field(channel_field field) {
        return field == CHANNEL_REFUSED || field == CHANNEL_STATUS ||
               field == CHANNEL_STATE_AFTER || field == CHANNEL_LOG || field == CHANNEL_LOG_DROPPED;
    }

    vm_message held_;
    size_t size_ = 0;
    bool status_told_ = false;
};

using run_step = std::optional<run_end>;

// One run, from its request to its end.
class board_run {
  public:
    board_run(board_machine &machine, vm_link &client, vm_message request);
    run_end go();

  private:
    run_step keep_time(vm_clock::time_point now, bool reading_board);
    run_step read_power();
    run_step read_client(short events, bool reading_client);
    run_step read_board(short events, vm_clock::time_point now);
    void from_client(const vm_field &field);
    // Takes a notice on the power port; false once the port has ended.
    bool take_notice();
    void told_stop();
    run_end port_refused();
    run_end give_up(channel_field field, const std::string &why);
    run_end finish(run_end end);
    run_end client_gone();

    board_machine &machine_;
    vm_link &client_;
    run_clock clock_;
    input_flow input_;
    run_report report_;
    bool stopped_ = false;
    // The processor halted or restarted, after which nothing comes from it.
    power_notice processor_ = power_notice::none;
};

board_run::board_run(board_machine &machine, vm_link &client, vm_message request)
    : machine_(machine), client_(client) {
    if (!machine.keeps_clock())
        request.insert(request.begin(), clock_stamp());
    if (machine.resumed())
        request.insert(request.begin(), entropy());
    // What the client sent after "run", in the same read, is the run's own.
    auto run = std::find_if(request.begin(), request.end(),
                            [](const vm_field &field) { return field.field == CHANNEL_RUN; });
    const vm_message early(run == request.end() ? run : run + 1, request.end());
    request.erase(run == request.end() ? run : run + 1, request.end());
    machine_.agent.send(request);
    clock_.start(time_limit_of(request), machine_.silence_seconds());
    for (const vm_field &field : early)
        from_client(field);
}

run_end board_run::go() {
    for (;;) {
        input_.pass_on(machine_.agent);
        if (!machine_.agent.flush())
            return finish(stopped_ ? run_end::stopped : run_end::lost);
        if (!client_.flush())
            return client_gone();
        // The board's output is read only as fast as the client takes it,
        // and the client's input only as fast as the board takes it.
        const bool reading_board = client_.queued() < link_queue_small;
        const bool reading_client = !input_.waiting();
        const vm_link &agent = machine_.agent;
        pollfd ready[3] = {
            {reading_board || agent.pending() ? agent.fd() : -1,
             static_cast<short>((reading_board ? POLLIN : 0) | (agent.pending() ? POLLOUT : 0)), 0},
            {machine_.power.fd(), POLLIN, 0},
            {client_.fd(),
             static_cast<short>((reading_client ? POLLIN : 0) | (client_.pending() ? POLLOUT : 0)),
             0},
        };
        const int got = poll(ready, 3, milliseconds_until(clock_.next(stopped_, reading_board)));
        if (got < 0 && errno == EINTR)
            continue;
        const auto now = vm_clock::now();
        // A board that waits for the client is not heard, nor silent.
        if (!reading_board)
            clock_.heard(now);
        run_step end = keep_time(now, reading_board);
        if (!end && ready[1].revents != 0)
            end = read_power();
        if (!end)
            end = read_client(ready[2].revents, reading_client);
        if (!end)
            end = read_board(ready[0].revents, now);
        if (end)
            return *end;
    }
}

run_step board_run::keep_time(vm_clock::time_point now, bool reading_board) {
    switch (clock_.check(now, stopped_, reading_board)) {
    case run_clock::passed::nothing:
        return {};
    // A stopped board that has gone silent has said what it holds.
    case run_clock::passed::grace:
        return finish(run_end::stopped);
    case run_clock::passed::limit_alive:
        return give_up(CHANNEL_STATUS,
                       CHANNEL_STATUS_TIME_LIMIT " " + std::to_string(clock_.limit()));
    case run_clock::passed::limit_silent:
        return give_up(CHANNEL_ERROR, "the board stopped answering: nothing came from it after "
                                      "the run's time limit; its power is cut");
    case run_clock::passed::shutdown:
        return give_up(CHANNEL_ERROR, "the board shut down, but its power did not go within " +
                                          std::to_string(CHANNEL_SHUTDOWN_SECONDS) +
                                          " seconds; its power is cut");
    case run_clock::passed::silence:
        return give_up(CHANNEL_ERROR, "the board stopped answering: nothing came from it for " +
                                          std::to_string(clock_.silence()) +
                                          " seconds; its power is cut");
    }
    return {};
}

// The driver's notices: the board stops, or its processor halts or
// restarts.
run_step board_run::read_power() {
    if (!take_notice())
        machine_.power.close();
    if (!machine_.notices.fault().empty())
        return port_refused();
    if (processor_ != power_notice::none && !stopped_) {
        client_.send(CHANNEL_ERROR, processor_ == power_notice::halt
                                        ? "the board halted during the run; its power is cut"
                                        : "the board restarted during the run; its power is cut");
        machine_.cut_power();
        return finish(run_end::lost);
    }
    return {};
}

bool board_run::take_notice() {
    const power_notice notice = machine_.notices.read_notice(machine_.power.fd());
    if (notice == power_notice::stop)
        told_stop();
    else if (notice != power_notice::none)
        processor_ = notice;
    return !machine_.notices.ended();
}

void board_run::told_stop() {
    if (stopped_)
        return;
    stopped_ = true;
    clock_.grace_from(vm_clock::now());
    machine_.agent.send(CHANNEL_POWER);
}

run_step board_run::read_client(short events, bool reading_client) {
    // A client that has gone is seen even while its input waits.
    if ((events & (POLLHUP | POLLERR)) && !reading_client)
        return client_gone();
    if (!reading_client || (events & (POLLIN | POLLHUP | POLLERR)) == 0)
        return {};
    const bool open = client_.receive([this](const vm_field &field) { from_client(field); });
    if (!open)
        return client_gone();
    return {};
}

void board_run::from_client(const vm_field &field) {
    if (field.field == CHANNEL_INPUT)
        input_.add(field.value);
    else if (field.field == CHANNEL_RESIZE)
        machine_.agent.send(field.field, field.value);
}

run_step board_run::read_board(short events, vm_clock::time_point now) {
    if ((events & (POLLIN | POLLHUP | POLLERR)) == 0)
        return {};
    clock_.heard(now);
    // A board that still reports after its stop has the grace again: the
    // power goes once it has been silent that long.
    if (stopped_)
        clock_.grace_from(now);
    bool reported = false;
    bool strange = false;
    const bool open = machine_.agent.receive([&](vm_field &field) {
        if (reported || strange)
            return;
        if (field.field == CHANNEL_ALIVE) {
            if (field.value == CHANNEL_ALIVE_STOPPING)
                clock_.shutting_down(now);
        } else if (field.field == CHANNEL_TAKEN) {
            input_.taken(field.value);
        } else if (field.field == CHANNEL_OUTPUT || field.field == CHANNEL_ERRORS) {
            client_.send(field.field, field.value);
        } else if (field.field == CHANNEL_END) {
            reported = true;
        } else {
            strange = !report_.take(field, client_);
        }
    });
    if (reported) {
        // The notice was written before the run ended, so it is here.
        if (!stopped_ && machine_.power.open())
            take_notice();
        if (!machine_.notices.fault().empty())
            return port_refused();
        return finish(stopped_ ? run_end::stopped : run_end::reported);
    }
    if (strange)
        return give_up(CHANNEL_ERROR, "the board's agent broke the channel: a field out of "
                                      "place, or a report too long; its power is cut");
    if (!open) {
        if (!stopped_)
            client_.send(CHANNEL_ERROR, "the board was lost during the run");
        machine_.cut_power();
        return finish(stopped_ ? run_end::stopped : run_end::lost);
    }
    return {};
}

// A board whose words on the power port are refused is ended.
run_end board_run::port_refused() {
    client_.send(CHANNEL_ERROR, machine_.notices.fault() + "; its power is cut");
    machine_.cut_power();
    return finish(run_end::lost);
}

// The board is given up: its power is cut, and the client told why.
run_end board_run::give_up(channel_field field, const std::string &why) {
    client_.send(field, why);
    machine_.cut_power();
    return finish(stopped_ ? run_end::stopped : run_end::lost);
}

run_end board_run::finish(run_end end) {
    if (stopped_)
        machine_.cut_power();
    report_.finish(client_, stopped_ ? &machine_.notices : nullptr);
    return end;
}

run_end board_run::client_gone() {
    machine_.cut_power();
    return run_end::client_gone;
}

} // namespace

run_end run_once(board_machine &machine, vm_link &client, vm_message request) {
    return board_run(machine, client, std::move(request)).go();
}
