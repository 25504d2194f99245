// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* What the hostile callers share: a repeatable random sequence, the mark for
   the kernel's fault injection, and a main that forks the processes and
   gathers what each saw. */
#ifndef HOSTILE_CALLER_H
#define HOSTILE_CALLER_H

#include <stdint.h>

/* The next number of this process's sequence, started by hostile_seed(). */
uint32_t hostile_next(void);
void hostile_seed(unsigned seed);

/* Marks this process for fault injection ("1"), or clears the mark ("0"). */
int hostile_mark_failing(const char *mark);

/* One process's work: COUNT uses, each errno seen counted in errors[256];
   returns its exit status. */
typedef int hostile_worker(unsigned seed, unsigned count, int failing, unsigned *errors);

/* Parses "SEED PROCESSES COUNT [failing]", runs the worker in PROCESSES
   processes at once, prints each process's errno counts and "UNIT=N" for all
   uses; fails if any process failed. */
int hostile_main(int argc, char **argv, const char *name, const char *unit, hostile_worker *worker);

#endif
