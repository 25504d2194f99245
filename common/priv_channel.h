// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The private request channel: device-private ioctls on "egiga0" whose driver
// reads a small fixed-layout record from our memory and writes its reply into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/sockios.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "request records are little-endian and are stored as native words");

// The driver's request kinds, in the device-private ioctl range.
static_assert(SIOCDEVPRIVATE == 0x89F0);
inline constexpr unsigned long PRIV_STANDBY = SIOCDEVPRIVATE + 0;
inline constexpr unsigned long PRIV_CLOCK = SIOCDEVPRIVATE + 3;
inline constexpr unsigned long PRIV_TEMPERATURE = SIOCDEVPRIVATE + 5;
inline constexpr unsigned long PRIV_COMMAND = SIOCDEVPRIVATE + 9;
inline constexpr unsigned long PRIV_SPEED = SIOCDEVPRIVATE + 11;

inline constexpr char PRIV_INTERFACE[] = "egiga0";

struct standby_request {
    uint32_t reserved;
    uint32_t op;
    uint32_t value;
};
static_assert(sizeof(standby_request) == 12);
static_assert(offsetof(standby_request, reserved) == 0);
static_assert(offsetof(standby_request, op) == 4);
static_assert(offsetof(standby_request, value) == 8);

inline constexpr uint32_t STANDBY_SET_TIMEOUT = 1;
inline constexpr uint32_t STANDBY_GET_DISKS = 2;
inline constexpr uint32_t STANDBY_GET_STATE = 3;

struct speed_request {
    uint8_t op;
    uint8_t reserved[3];
    int32_t program_speed;
    int32_t actual_speed;
    int32_t status;
};
static_assert(sizeof(speed_request) == 16);
static_assert(offsetof(speed_request, op) == 0);
static_assert(offsetof(speed_request, reserved) == 1);
static_assert(offsetof(speed_request, program_speed) == 4);
static_assert(offsetof(speed_request, actual_speed) == 8);
static_assert(offsetof(speed_request, status) == 12);

inline constexpr uint8_t SPEED_SET = 1;
inline constexpr uint8_t SPEED_GET = 2;

struct clock_request {
    uint8_t seconds;
    uint8_t minutes;
    uint8_t hours;
    uint8_t weekday;
    uint8_t day;
    uint8_t month;
    uint8_t reserved;
    uint8_t year;
};
static_assert(sizeof(clock_request) == 8);
static_assert(offsetof(clock_request, seconds) == 0);
static_assert(offsetof(clock_request, minutes) == 1);
static_assert(offsetof(clock_request, hours) == 2);
static_assert(offsetof(clock_request, weekday) == 3);
static_assert(offsetof(clock_request, day) == 4);
static_assert(offsetof(clock_request, month) == 5);
static_assert(offsetof(clock_request, reserved) == 6);
static_assert(offsetof(clock_request, year) == 7);

struct temperature_request {
    uint8_t reserved_head;
    uint8_t celsius;
    uint8_t reserved_tail[2];
};
static_assert(sizeof(temperature_request) == 4);
static_assert(offsetof(temperature_request, reserved_head) == 0);
static_assert(offsetof(temperature_request, celsius) == 1);
static_assert(offsetof(temperature_request, reserved_tail) == 2);

struct command_request {
    uint8_t code;
    uint8_t hdr1;
    uint8_t hdr2;
    uint8_t hdr3;
    uint32_t data;
};
static_assert(sizeof(command_request) == 8);
static_assert(offsetof(command_request, code) == 0);
static_assert(offsetof(command_request, hdr1) == 1);
static_assert(offsetof(command_request, hdr2) == 2);
static_assert(offsetof(command_request, hdr3) == 3);
static_assert(offsetof(command_request, data) == 4);

inline constexpr uint8_t COMMAND_STOP = 0;
inline constexpr uint8_t COMMAND_SET_BYTE = 8;

// A socket used only as an ioctl handle, never on descriptor 0, 1 or 2: where
// a standard stream is closed, the tool's output or perror's report would
// otherwise be written into it. Not tested: a failed socket (-1) makes every
// request fail, and each failure is reported.
int priv_open();

// Issues one request on `record`, which the driver reads and overwrites in
// place. A failure is reported once with perror("ioctl") and otherwise ignored.
void priv_request(int handle, unsigned long kind, void *record);
