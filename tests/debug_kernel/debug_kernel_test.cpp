// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The egiga0 driver on the debug kernel: the hostile run, a stop under load
// and the driver reloaded under load, each on a board booted for it, whose
// console must hold no report of the kernel's checkers and whose kmemleak
// scan must name none of the driver's code. The checks are shown to fail on
// reports planted on purpose, on the board and in known texts.
#include "board_run.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <unistd.h>

using namespace board_test;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string driver_module = "egiga0_board";
// The board's modules, whose leaks fail a run: the driver, and the module
// that keeps the board's ports.
const char *const board_modules[] = {"egiga0_board", "board_ports"};

// What starts, or is, a report of the kernel's checkers on this kernel's
// console, which shows everything from KERN_WARNING up.
constexpr const char *report_marks[] = {
    "WARNING:", // WARN(): lockdep, debug objects, list corruption
    "BUG:",     // KASAN, sleeping in atomic context, lockups, bad pages
    "UBSAN:",
    "INFO: ", // hung tasks, lockdep's other findings, RCU stalls
    "kernel BUG",
    "Internal error:",         // an oops
    "Unable to handle kernel", // its first line
    "Kernel panic",
    "usercopy:",                // hardened usercopy
    "detected buffer overflow", // FORTIFY_SOURCE
    "kmemleak:",                // kmemleak's own warnings: its scan is not to be trusted
    "page allocation failure",
    "Out of memory",
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The console's lines that are reports of the kernel's checkers.
std::vector<std::string> kernel_reports(const std::string &console) {
    std::vector<std::string> reports;
    for (const std::string &line : lines_of(console))
        for (const char *mark : report_marks)
            if (line.find(mark) != std::string::npos) {
                reports.push_back(line);
                break;
            }
    return reports;
}

// The objects of a kmemleak report that `module`'s code may have allocated,
// as their backtraces show: a frame named in the module, or one the kernel
// can no longer name, which is module code since freed (a module's __init
// code, or a module since unloaded). On the boards of the runs the driver is
// the only module.
std::vector<std::string> leaks_of(const std::string &report, const std::string &module) {
    static const std::regex unnamed_frame(R"(^\s*\[<[0-9a-f]+>\] 0x[0-9a-f]+\s*$)");
    std::vector<std::string> leaks;
    std::string object;
    bool blamed = false;
    const auto close_object = [&] {
        if (blamed)
            leaks.push_back(object);
        object.clear();
        blamed = false;
    };
    for (const std::string &line : lines_of(report)) {
        if (line.starts_with("unreferenced object"))
            close_object();
        object += line + "\n";
        blamed = blamed || line.find("[" + module + "]") != std::string::npos ||
                 std::regex_match(line, unnamed_frame);
    }
    close_object();
    return leaks;
}

// kmemleak's report as the board's leaks() printed it, if it scanned.
std::optional<std::string> kmemleak_report(const std::string &out) {
    const std::string start = "--- kmemleak\n", end = "--- end\n";
    const size_t from = out.find(start);
    const size_t to = from == std::string::npos ? from : out.find(end, from);
    if (to == std::string::npos)
        return std::nullopt;
    return out.substr(from + start.size(), to - from - start.size());
}

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// The board's shell runs the shared set-up, `prelude` (a file, if any) and
// then a script, with its size (`settings`, the script's variables); each run
// a subshell of its own, so that its variables and its exit stay its own.
std::string run_text(const std::string &script, const std::string &settings,
                     const char *prelude = nullptr) {
    return "(\n" + settings + "\n" +
           file_text(std::string(BOARD_DEBUG_SCRIPTS) + "/board_setup.sh") +
           (prelude != nullptr ? file_text(prelude) : "") +
           file_text(std::string(BOARD_DEBUG_SCRIPTS) + "/" + script) + ")\n";
}

// A debug board of the test's own, booted for one shell script.
class debug_board : public board {
  protected:
    // Boots the board and runs `text` in its shell; the board's console goes
    // to console_.
    process_result boot_and_run(const std::string &text) {
        // The debug boards are the suite's longest runs beside the Debian
        // board's first one: where this user may (root), they run ahead of
        // the other tests, mildly, so that the others' boards still come up
        // within their limits. Where it may not, nothing changes. Once a
        // process: nice() adds to what it was.
        [[maybe_unused]] static const int niceness = nice(-5);
        console_ = folder_ + "/console.log";
        process_setup setup;
        setup.piped_input = true;
        setup.input_text = text;
        // Its own board, not a server's that the environment may name, on
        // the debug boards' qemu.
        const char *path = getenv("PATH");
        setup.environment = {"BOARD_VM_SERVER=", std::string("PATH=") + BOARD_DEBUG_QEMU + ":" +
                                                     (path != nullptr ? path : "/usr/bin:/bin")};
        setup.time_limit = 1700;
        // The board's time is its instructions', a few times slower than the
        // host's while its checkers work: a scan of its memory keeps the
        // agent from the processor for longer than a board is silent. Its
        // boot, counted in the host's time, is as slow as the host is busy:
        // on two processors shared with the other tests it took longer
        // than the 120 s a board has by default.
        return run_process({BOARD_VM_LAUNCHER, "--state", state_, "--image", BOARD_DEBUG_IMAGE,
                            "--console", console_, "--silence-limit", "120", "--boot-limit", "900"},
                           setup);
    }

    std::string console_;
};

// A run on the debug board, and what it must print, in order: each pattern
// matches a whole line of its output, later than the one before.
struct debug_run : named_case {
    const char *script;
    std::string settings; // the run's size, as the script's variables
    int status;           // its exit status; 120, board-vm's: it stops the board
    std::vector<std::string> lines;
    const char *prelude = nullptr; // what the script calls, taken first
};

constexpr int board_stopped = 120;

// The runs, one after the other on one board, each checked for what it left
// on the console and in kmemleak's scan; the stop comes last. The hostile run
// 2 x 16 processes x 2,000 requests and 2 x 4 x 250 uses of the controls, the
// second time with faults injected; 50 reloads; a run's tries at the board's
// private ports; a stop under load.
const debug_run debug_runs[] = {
    {{"hostile_run"},
     "hostile.sh",
     "requests=2000 uses=250",
     0,
     {"requests=32000", "uses=1000", "requests=32000", "uses=1000",
      "injected usercopy=[1-9][0-9]* slab=[1-9][0-9]*"}},
    {{"reload_under_load"}, "reload_under_load.sh", "cycles=50", 0, {"reloads=50 busy=[0-9]+"}},
    // None of the tries goes through, and the run ends with its own status.
    {{"ports_kept"}, "ports.sh", "", 3, {"through=none"}, BOARD_PORT_ATTACKS},
    {{"stop_under_load"}, "stop_under_load.sh", "", board_stopped, {}},
};

// The marks that start each run: in the board's output, and on its console,
// whose lines end in a carriage return as well.
const std::string output_mark = "--- run ";
const std::string console_mark = "debug-board: run ";

// Where each run starts, in the board's output and on its console, and how
// it ended: "--- run NAME" before it, "--- run NAME status=N" after it. The
// console's mark is a notice, which the console shows, from the board's shell.
std::string marked_runs(const std::vector<debug_run> &runs) {
    std::string text;
    for (const debug_run &run : runs) {
        const std::string name = run.name;
        text += "echo '<5>" + console_mark + name + "' >/dev/kmsg\n";
        text += "echo '" + output_mark + name + "'\n";
        text += run_text(run.script, run.settings, run.prelude);
        text += "echo \"" + output_mark + name + " status=$?\"\n";
    }
    return text;
}

std::string without_return(const std::string &line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// The lines of `text` after the one that ends with `kind` and `name`, up to
// the next that holds `kind`; none when no line ends so.
std::optional<std::vector<std::string>> part_of(const std::string &text, const std::string &kind,
                                                const std::string &name) {
    std::optional<std::vector<std::string>> part;
    for (const std::string &line : lines_of(text)) {
        const std::string seen = without_return(line);
        if (part && seen.find(kind) != std::string::npos)
            break;
        if (part)
            part->push_back(seen);
        else if (seen.ends_with(kind + name))
            part.emplace();
    }
    return part;
}

// The lines of `text` before the first that holds `kind`.
std::vector<std::string> part_before(const std::string &text, const std::string &kind) {
    std::vector<std::string> part;
    for (const std::string &line : lines_of(text)) {
        if (line.find(kind) != std::string::npos)
            break;
        part.push_back(line);
    }
    return part;
}

// A run's checks on its own part of the board's output and console: its
// status, its lines in order, a kmemleak scan that names nothing of the
// board's modules, and no report on the console from its start to the next run's.
void check_run(const debug_run &run, const std::string &out, const std::string &console) {
    const std::string name = run.name;
    const auto out_part = part_of(out, output_mark, name);
    ASSERT_TRUE(out_part.has_value()) << "the run did not start:\n" << out;
    const std::vector<std::string> &lines = *out_part;
    const std::string text = joined(lines);
    if (run.status != board_stopped) {
        const std::string end = output_mark + name + " status=";
        const std::vector<std::string> all = lines_of(out);
        const auto ended = std::find_if(
            all.begin(), all.end(), [&](const std::string &line) { return line.starts_with(end); });
        ASSERT_NE(ended, all.end()) << "the run did not end:\n" << out;
        EXPECT_EQ(ended->substr(end.size()), std::to_string(run.status)) << text;
    }
    auto next = lines.begin();
    for (const std::string &pattern : run.lines) {
        const std::regex line(pattern);
        next = std::find_if(next, lines.end(),
                            [&](const std::string &got) { return std::regex_match(got, line); });
        ASSERT_NE(next, lines.end()) << "no line " << pattern << " in order in:\n" << text;
        ++next;
    }
    const std::optional<std::string> leaks = kmemleak_report(text);
    ASSERT_TRUE(leaks.has_value()) << "kmemleak did not scan:\n" << text;
    for (const char *module : board_modules)
        EXPECT_THAT(leaks_of(*leaks, module), IsEmpty()) << *leaks;
    const auto on_console = part_of(console, console_mark, name);
    ASSERT_TRUE(on_console.has_value()) << "the run left no mark on the console";
    EXPECT_THAT(kernel_reports(joined(*on_console)), IsEmpty());
}

using debug_kernel = debug_board;

TEST_F(debug_kernel, reports_nothing) {
    const std::vector<debug_run> runs(std::begin(debug_runs), std::end(debug_runs));
    for (size_t i = 0; i + 1 < runs.size(); ++i)
        ASSERT_NE(runs[i].status, board_stopped) << runs[i].name << " stops the board, not last";
    const process_result result = boot_and_run(marked_runs(runs));
    const std::string console = file_text(console_);
    EXPECT_THAT(kernel_reports(joined(part_before(console, console_mark))), IsEmpty())
        << "as the board booted; the whole console is in " << console_;
    EXPECT_EQ(result.exit_code, runs.back().status == board_stopped ? board_stopped : 0)
        << result.out << result.err;
    for (const debug_run &run : runs) {
        SCOPED_TRACE(std::string("run ") + run.name + "; the whole console is in " + console_);
        check_run(run, result.out, console);
    }
}

// The checks above, on reports planted on purpose: lkdtm's warning and use
// after free must be found on the console, and the leaks of kmemleak's test
// module, whose __init code is gone by the scan as the driver's would be,
// must fail the driver's check. Its kmalloc()ed leaks hold the allocator's
// poison, not zeros, as a leak of the driver's that held data would: those
// too must be found. KASAN reports once a boot: this board is its own.
TEST_F(debug_board, planted_reports_fail_the_checks) {
    const process_result result = boot_and_run(run_text("planted_reports.sh", ""));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::vector<std::string> reports = kernel_reports(file_text(console_));
    for (const char *planted : {"WARNING: CPU: ", "BUG: KASAN: use-after-free"})
        EXPECT_THAT(joined(reports), ::testing::HasSubstr(planted)) << joined(reports);
    const std::optional<std::string> leaks = kmemleak_report(result.out);
    ASSERT_TRUE(leaks.has_value()) << "kmemleak did not scan:\n" << result.out;
    const std::string blamed = joined(leaks_of(*leaks, driver_module));
    EXPECT_THAT(blamed, Not(IsEmpty())) << *leaks;
    for (const char *written : {"(size 32)", "(size 1024)", "(size 2048)"})
        EXPECT_THAT(blamed, ::testing::HasSubstr(written)) << *leaks;
}

// Console lines in this kernel's words: each report kind the checks look
// for, and lines of a clean boot.
struct console_case : named_case {
    std::string line;
    bool report;
};

const console_case console_cases[] = {
    {{"warning"}, "[   12.25] WARNING: CPU: 0 PID: 34 at drivers/misc/lkdtm/bugs.c:85", true},
    {{"kasan"}, "[   12.11] BUG: KASAN: slab-out-of-bounds in egiga0_rules_write+0x1c/0x80", true},
    {{"ubsan"}, "[   12.11] UBSAN: shift-out-of-bounds in board_model.c:210:13", true},
    {{"lockdep"}, "[   12.11] WARNING: possible circular locking dependency detected", true},
    {{"atomic_sleep"},
     "[   12.11] BUG: sleeping function called from invalid context at x.c:1",
     true},
    {{"hung_task"}, "[   31.00] INFO: task sh:42 blocked for more than 10 seconds.", true},
    {{"soft_lockup"}, "[   31.00] watchdog: BUG: soft lockup - CPU#0 stuck for 22s! [sh:42]", true},
    {{"workqueue"}, "[   31.00] BUG: workqueue lockup - pool cpus=0 node=0 flags=0x0 nice=0", true},
    {{"oops"}, "[   12.11] Internal error: Oops: 5 [#1] ARM", true},
    {{"usercopy"}, "[   12.11] usercopy: Kernel memory exposure attempt detected from SLUB", true},
    {{"fortify"}, "[   12.11] detected buffer overflow in memcpy", true},
    {{"kmemleak"}, "[   12.11] kmemleak: Freeing unknown object at 0xc1f2b400", true},
    {{"taint"}, "[   11.17] egiga0_board: loading out-of-tree module taints kernel.", false},
    {{"protection"}, "[    8.65] Kernel memory protection not selected by kernel config.", false},
    {{"serial"},
     "[    2.23] uart-pl011 10009000.uart: aliased and non-aliased serial devices",
     false},
};

class console_check : public ::testing::TestWithParam<console_case> {};

TEST_P(console_check, finds_reports_alone) {
    const console_case &c = GetParam();
    EXPECT_EQ(kernel_reports("[    0.00] Booting Linux\n" + c.line + "\n").size(),
              c.report ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(checks, console_check, ::testing::ValuesIn(console_cases), case_name);

// kmemleak reports in its words: whose objects they are.
struct leak_case : named_case {
    std::string report;
    size_t driver_leaks;
};

const std::string kernel_object = R"(unreferenced object 0xc1f4a000 (size 64):
  comm "swapper", pid 1, jiffies 4294937542 (age 12.040s)
  hex dump (first 32 bytes):
    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................
  backtrace:
    [<c02e4b1c>] __kmem_cache_alloc_node+0x1f0/0x2c4
    [<c0288a60>] kmalloc_trace+0x30/0x40
    [<c0621c48>] driver_register+0x44/0x110
)";
const std::string driver_object = R"(unreferenced object 0xc1f4b000 (size 1024):
  comm "control-hostile", pid 61, jiffies 4294940000 (age 6.250s)
  backtrace:
    [<c02e4b1c>] __kmem_cache_alloc_node+0x1f0/0x2c4
    [<bf0031a8>] egiga0_rules_write+0x9c/0x1a0 [egiga0_board]
    [<c0341c2c>] full_proxy_write+0x80/0xb4
)";
const std::string other_module_object = R"(unreferenced object 0xc1f4d000 (size 32):
  comm "sh", pid 34, jiffies 4294941500 (age 5.100s)
  backtrace:
    [<c02e4b1c>] __kmem_cache_alloc_node+0x1f0/0x2c4
    [<bf0100a0>] lkdtm_do_action+0x10/0x20 [lkdtm]
)";
const std::string unloaded_object = R"(unreferenced object 0xc1f4c000 (size 128):
  comm "insmod", pid 70, jiffies 4294941000 (age 5.500s)
  backtrace:
    [<c02e4b1c>] __kmem_cache_alloc_node+0x1f0/0x2c4
    [<bf00412c>] 0xbf00412c
)";

const leak_case leak_cases[] = {
    {{"none"}, "", 0},
    {{"the_kernel_s"}, kernel_object, 0},
    {{"another_module_s"}, other_module_object, 0},
    {{"the_driver_s"}, driver_object, 1},
    {{"an_unloaded_module_s"}, unloaded_object, 1},
    {{"mixed"}, kernel_object + driver_object + kernel_object + unloaded_object, 2},
};

class leak_check : public ::testing::TestWithParam<leak_case> {};

TEST_P(leak_check, blames_the_driver_alone) {
    const leak_case &c = GetParam();
    EXPECT_EQ(leaks_of(c.report, driver_module).size(), c.driver_leaks);
}

INSTANTIATE_TEST_SUITE_P(checks, leak_check, ::testing::ValuesIn(leak_cases), case_name);

} // namespace
