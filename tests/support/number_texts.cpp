// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "number_texts.h"

#include "board_run.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace board_test {

// Produces number texts for tests and collects how a build's readers read them. A fixed list of
// edge values is extended with seeded random texts; a list is then written to a file, the helper
// program runs over it once, and four numbers per text are parsed from its output. libc_readings
// keeps the libc half of each result. Texts and readings are matched by position, so a differing
// count throws.
std::vector<std::string> range_texts() {
    return {"", "4", "5", "30", "31", "1934", "1935", "30000", "255", "-1", "0x1ff"};
}

// A count below 11 still returns the 11 range texts, since texts are only ever added.
std::vector<std::string> generated_number_texts(unsigned seed, size_t count) {
    static const char *const leads[] = {"", "", "", " ", "\t", "  ", "\n"};
    static const char *const signs[] = {"", "", "", "+", "-"};
    static const char *const prefixes[] = {"", "", "", "0", "00", "0x", "0X"};
    static const char *const tails[] = {"", "", "", "abc", "rpm", ".9", " 7", "x1", "-"};
    // clang-format off
    static const char *const near_limits[] = {
        "2147483647", "2147483648", "4294967295", "4294967296", "4294967301", "4294969296",
        "9223372036854775807", "9223372036854775808", "18446744073709551615",
        "18446744073709551616", "18446744073709551621",
        "7fffffff", "80000000", "ffffffff", "100000000", "100000005", "ffffffffffffffff",
        "10000000000000000", "17777777777", "20000000000", "37777777777", "40000000000"};
    // clang-format on
    std::mt19937 random(seed);
    // Repeated empty entries weight the choice: three of the five signs are empty, so about 60% of
    // the generated texts get none.
    const auto pick = [&random](const auto &options) {
        return std::string(options[random() % std::size(options)]);
    };
    std::vector<std::string> texts = range_texts();
    while (texts.size() < count) {
        std::string number;
        switch (random() % 4) {
        case 0:
            number = pick(near_limits);
            break;
        case 1: // a small number, where the ranges are
            number = std::to_string(random() % 40000);
            break;
        // Cases 2 and 3 both land here, and a length of 0 leaves just the blanks, sign, prefix and
        // tail.
        default: {
            const size_t length = random() % 26;
            // The first character is one of the 10 decimal digits, the later ones any of the 22,
            // so letters come only after a digit.
            for (size_t i = 0; i < length; ++i)
                number += "0123456789abcdefABCDEF"[random() % (i == 0 ? 10 : 22)];
        }
        }
        texts.push_back(pick(leads) + pick(signs) + pick(prefixes) + number + pick(tails));
    }
    return texts;
}

int start_kind(const std::string &text) {
    // isdigit and isspace need a value in unsigned char's range, which a negative char is not.
    // Empty text becomes 0 and so kind 4.
    const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (isdigit(first))
        return 0;
    if (isspace(first))
        return 1;
    return first == '+' ? 2 : first == '-' ? 3 : 4;
}

// Judges by value alone: an atoi reading of 2147483647 counts even when the text was exactly that
// number.
bool saturated(const libc_reading &reading) {
    return reading.atoi_value == INT32_MAX || reading.atoi_value == INT32_MIN ||
           reading.strtoul_value == UINT32_MAX;
}

std::vector<number_reading> number_readings(const target &t, const std::vector<std::string> &texts,
                                            const std::string &folder) {
    const std::string input = folder + "/texts";
    {
        // The inner scope closes the file before the helper reads it. NUL ends each text because
        // blanks and newlines can be part of one.
        std::ofstream file(input, std::ios::binary);
        for (const std::string &text : texts)
            file << text << '\0';
    }
    std::vector<std::string> argv = t.emulator;
    argv.push_back(t.number_readers);
    const process_result result = run_process(argv, {}, output::captured, input);
    if (result.exit_code != 0)
        throw std::runtime_error("number-readers failed: " + result.err);
    std::istringstream lines(result.out);
    std::vector<number_reading> readings;
    // A 64-bit host's strtoul gives more than a long long holds.
    long long a, a32;
    unsigned long long u, u32;
    // The libc's pair comes first, then the tools'. The casts keep the low 32 bits, so 4294967301
    // in the second column becomes 5. An incomplete group is not stored, which the count check
    // below catches.
    while (lines >> a >> u >> a32 >> u32)
        readings.push_back({{static_cast<int32_t>(a), static_cast<uint32_t>(u)},
                            {static_cast<int32_t>(a32), static_cast<uint32_t>(u32)}});
    if (readings.size() != texts.size())
        throw std::runtime_error("number-readers answered " + std::to_string(readings.size()) +
                                 " of " + std::to_string(texts.size()) + " texts");
    return readings;
}

std::vector<libc_reading> libc_readings(const std::vector<std::string> &texts,
                                        const std::string &folder) {
    std::vector<libc_reading> readings;
    for (const number_reading &reading : number_readings(tools(), texts, folder))
        readings.push_back(reading.libc);
    return readings;
}

} // namespace board_test
