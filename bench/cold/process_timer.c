/* Times whole processes, start to exit: one run of each command not counted, then RUNS rounds in
   which each command runs once in turn, so that a drift of the machine's speed falls on all of
   them alike. A run is timed from just before its spawn to the return of its wait, its output
   goes to /dev/null, and one that exits with other than 0 fails the whole timing.
   Prints one line per command: the minimum and median wall time and the median processor time
   (user and system) in microseconds, the median count of minor page faults, and the median over
   the rounds of the first command's wall time over this one's (1 for the first).
   Usage: process_timer RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 8, kMaxRuns = 1000 };

typedef struct Run {
    long micros;
    long cpu_micros;
    long minor_faults;
} Run;

static long Micros(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

static long TimevalMicros(struct timeval t) { return t.tv_sec * 1000000L + t.tv_usec; }

static int RunOnce(char** command, Run* run) {
    posix_spawn_file_actions_t actions;
    struct rusage usage;
    int status, spawned;
    pid_t pid;
    long start;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    start = Micros();
    spawned = posix_spawn(&pid, command[0], &actions, NULL, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fprintf(stderr, "process_timer: cannot start %s: %s\n", command[0], strerror(spawned));
        return 0;
    }
    if (wait4(pid, &status, 0, &usage) != pid) return 0;
    run->micros = Micros() - start;
    run->cpu_micros = TimevalMicros(usage.ru_utime) + TimevalMicros(usage.ru_stime);
    run->minor_faults = usage.ru_minflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "process_timer: %s failed (status %d)\n", command[0], status);
        return 0;
    }
    return 1;
}

static int ByValue(const void* a, const void* b) {
    long x = *(const long*)a, y = *(const long*)b;
    return (x > y) - (x < y);
}

static int ByRatio(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double MedianRatio(const Run* first, const Run* other, int count) {
    static double ratios[kMaxRuns];
    int i;
    for (i = 0; i < count; ++i) ratios[i] = (double)first[i].micros / (double)other[i].micros;
    qsort(ratios, count, sizeof *ratios, ByRatio);
    return count % 2 ? ratios[count / 2] : (ratios[count / 2 - 1] + ratios[count / 2]) / 2;
}

static long Median(long* values, int count) {
    qsort(values, count, sizeof *values, ByValue);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
    static Run runs[kMaxCommands][kMaxRuns];
    static long values[kMaxRuns];
    char** commands[kMaxCommands];
    int count = 0, rounds, i, c;
    Run warmup;
    if (argc < 3 || (rounds = atoi(argv[1])) < 1 || rounds > kMaxRuns) {
        fprintf(stderr, "usage: process_timer RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n");
        return 2;
    }
    commands[count++] = argv + 2;
    for (i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") != 0) continue;
        argv[i] = NULL;
        if (count == kMaxCommands || i + 1 == argc) return 2;
        commands[count++] = argv + i + 1;
    }
    for (c = 0; c < count; ++c)
        if (!RunOnce(commands[c], &warmup)) return 1;
    for (i = 0; i < rounds; ++i)
        for (c = 0; c < count; ++c)
            if (!RunOnce(commands[c], &runs[c][i])) return 1;
    for (c = 0; c < count; ++c) {
        long least, middle, cpu;
        for (i = 0; i < rounds; ++i) values[i] = runs[c][i].micros;
        middle = Median(values, rounds);
        least = values[0];
        for (i = 0; i < rounds; ++i) values[i] = runs[c][i].cpu_micros;
        cpu = Median(values, rounds);
        for (i = 0; i < rounds; ++i) values[i] = runs[c][i].minor_faults;
        printf("%ld %ld %ld %ld %.3f\n", least, middle, cpu, Median(values, rounds),
               MedianRatio(runs[0], runs[c], rounds));
    }
    return 0;
}
