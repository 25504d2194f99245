// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "emulated_board.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace board_test {

// Builds and runs the command lines that start a tool through board-vm. A target filled from the
// description map supplies the launcher and the helpers' paths; the command builder puts the
// launcher's options ahead of the tool and its arguments; the runner executes the result and then
// takes the tool's own ending from the report file. A key absent from the map gives an empty
// string and is added to it. Fill the target before a run, since that also sets the environment
// variable that child processes inherit.
void load_vm_target(target &t, std::map<std::string, std::string> &description) {
    t.vm_server = description["vm_server"];
    t.vm_image = description["vm_image"];
    t.sim = description["vm_launcher"];
    t.preload.clear();
    // With no emulator words, number_readings starts the helper program directly.
    t.emulator.clear();
    t.tool_dir = description["vm_tools"];
    t.helper_dir = description["vm_helpers"];
    t.exec_empty_argv = t.helper_dir + "/exec-empty-argv";
    t.number_readers = t.helper_dir + "/number-readers";
    t.libc_strerror = t.helper_dir + "/libc-strerror";
    // board-vm, also when a test calls it as the simulator, uses this server.
    setenv("BOARD_VM_SERVER", t.vm_server.c_str(), 1);
}

std::vector<std::string> emulated_board_command(const target &t, const std::string &state,
                                                const std::string &log, const std::string &tool,
                                                const std::vector<std::string> &args,
                                                const std::vector<std::string> &vm_options,
                                                output standard_output) {
    // run_on_emulated_board derives the same name to read the report back, so the two must change
    // together.
    const std::string report = log + ".report";
    std::vector<std::string> argv = {t.sim, "--state", state, "--log", log, "--report", report};
    if (standard_output == output::dev_full)
        argv.insert(argv.end(), {"--stdout", "full"});
    else if (standard_output == output::closed)
        argv.insert(argv.end(), {"--stdout", "closed"});
    argv.insert(argv.end(), vm_options.begin(), vm_options.end());
    // board-vm sets up the tool's output alone; the board's shell closes the
    // other streams before it starts the tool.
    if (standard_output == output::error_closed)
        argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-"});
    else if (standard_output == output::input_closed)
        argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&-"});
    // After a shell's -c script the tool's path becomes $0 and its arguments "$@", so spaces and
    // empty arguments survive without quoting.
    argv.push_back(tool_path(t, tool));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

process_result run_on_emulated_board(const target &t, const std::string &state,
                                     const std::string &log, const std::string &tool,
                                     const std::vector<std::string> &args,
                                     const std::vector<std::string> &vm_options,
                                     output standard_output) {
    const std::string report = log + ".report";
    process_result result =
        run_process(emulated_board_command(t, state, log, tool, args, vm_options, standard_output));
    // How the tool ended on the board, which board-vm's own status folds.
    std::ifstream file(report);
    // Lines of another form are skipped, and without a readable report the status from run_process
    // stands.
    for (std::string line; std::getline(file, line);) {
        int number = 0;
        if (sscanf(line.c_str(), "status=exit %d", &number) == 1) {
            result.exit_code = number;
        } else if (sscanf(line.c_str(), "status=signal %d", &number) == 1) {
            // A signal leaves no exit code: "status=signal 9" gives exit_code -1 and signal 9.
            result.exit_code = -1;
            result.signal = number;
        }
    }
    file.close();
    // A later run with the same log name must not find this run's report.
    unlink(report.c_str());
    return result;
}

// No report is asked for or read here, so the result keeps the launcher's own status.
process_result board_vm_run::vm(const std::vector<std::string> &args, process_setup setup) const {
    std::vector<std::string> argv = {tools().sim, "--state", state_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, setup);
}

// The flag is separate from the text, so empty input still asks for a pipe.
process_setup board_vm_run::with_input(const std::string &text) {
    process_setup setup;
    setup.piped_input = true;
    setup.input_text = text;
    return setup;
}

} // namespace board_test
