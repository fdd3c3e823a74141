/* One process of the library kill test (kill_test.cpp starts it): a client of
 * the library through its public C entries, against the scanner emulator the
 * test registered in Settings.ini (QLN_ROOT and QLN_LOWLEVEL_INI are set by
 * the test).
 *
 *   kill_worker loop <counters file>   opens the library, opens the scanner,
 *                                      sends commands (test unit ready,
 *                                      inquiry, reserve, test unit ready,
 *                                      release), closes both, again and
 *                                      again until it is killed
 *   kill_worker fresh                  does that once; exit code 0 when every
 *                                      step succeeded, else the failed step
 *
 * In the loop a scanner another process holds is not an error: the step is
 * counted and the round goes on; so is a scanner another process has
 * reserved, or whose release the scanner refuses (the library frees its own
 * reservation before it sends the release, so another process may reserve in
 * between). The counters file holds six 64-bit counters (rounds, scanner
 * opens, rounds with every command, refused opens, refused reservations,
 * refused releases) added to atomically. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "QlnLowLevel.h"

#define NETWORK_HARDWARE 4u

enum { kRounds, kScannerOpens, kCommands, kRefusedOpens, kRefusedReservations, kRefusedReleases, kCounterCount };

static uint64_t* g_counters;

static void Count(int which) {
    if (g_counters)
        __atomic_add_fetch(&g_counters[which], 1, __ATOMIC_RELAXED);
}

/* The emulator's handle in the library's scanner list, or 0. */
static int FindScanner(void) {
    int h = 0, open = 0, rc, walked = 0;
    for (rc = scanGetNextScanner(&h, &open, 1); rc == QLN_SCAN_OK && walked < 100;
         rc = scanGetNextScanner(&h, &open, 0), ++walked)
        if (scanGetHardwareType(h) == NETWORK_HARDWARE)
            return h;
    return 0;
}

/* One round; 0 when it went through, else the number of the failed step. A
 * scanner that another process holds makes `*refused` 1, one that another
 * process has reserved 2, a release the scanner refuses because another
 * process reserved it meanwhile 3; the round counts as done. */
static int Round(int* refused) {
    unsigned char inquiry[36];
    int h, rc, step = 0;
    *refused = 0;
    if ((rc = scanOpenLib()) != QLN_SCAN_OK) {
        fprintf(stderr, "kill worker %d: scanOpenLib returned %d\n", (int)getpid(), rc);
        return 1;
    }
    h = FindScanner();
    if (h == 0) {
        fprintf(stderr, "kill worker %d: the emulator is not in the scanner list\n", (int)getpid());
        step = 2;
    } else if ((rc = scanOpenScanner(h)) != QLN_SCAN_OK) {
        *refused = 1;
    } else {
        Count(kScannerOpens);
        if ((rc = scanTestUnitReady(h)) != QLN_SCAN_OK)
            step = 3;
        else if ((rc = scanInquiry(h, inquiry, (int)sizeof inquiry)) != QLN_SCAN_OK || inquiry[0] != 6)
            step = 4;
        else if ((rc = scanReserveUnit(h)) == QLN_SCAN_RESERVATION_CONFLICT)
            *refused = 2; /* another process has it reserved */
        else if (rc != QLN_SCAN_OK)
            step = 7;
        else if ((rc = scanTestUnitReady(h)) != QLN_SCAN_OK)
            step = 8;
        else if ((rc = scanReleaseUnit(h)) == QLN_SCAN_RESERVATION_CONFLICT)
            *refused = 3; /* the scanner says another process has it reserved */
        else if (rc != QLN_SCAN_OK)
            step = 9;
        else
            Count(kCommands);
        if (step)
            fprintf(stderr, "kill worker %d: command step %d returned %d\n", (int)getpid(), step, rc);
        if ((rc = scanCloseScanner(h)) != QLN_SCAN_OK && !step) {
            fprintf(stderr, "kill worker %d: scanCloseScanner returned %d\n", (int)getpid(), rc);
            step = 5;
        }
    }
    if ((rc = scanCloseLib()) != QLN_SCAN_OK && !step) {
        fprintf(stderr, "kill worker %d: scanCloseLib returned %d\n", (int)getpid(), rc);
        step = 6;
    }
    return step;
}

static int MapCounters(const char* path) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    void* p;
    if (fd < 0)
        return 1;
    p = mmap(NULL, kCounterCount * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return 1;
    g_counters = p;
    return 0;
}

int main(int argc, char** argv) {
    int refused = 0;
    if (argc == 3 && strcmp(argv[1], "loop") == 0) {
        if (MapCounters(argv[2]) != 0)
            return 20;
        for (;;) {
            int step = Round(&refused);
            if (step)
                return 10 + step;
            Count(kRounds);
            if (refused)
                Count(refused == 1 ? kRefusedOpens : refused == 2 ? kRefusedReservations : kRefusedReleases);
        }
    }
    if (argc == 2 && strcmp(argv[1], "fresh") == 0) {
        /* The scanner may be held or reserved by a looping process: the
         * test ends us should we never get it. */
        for (;;) {
            int step = Round(&refused);
            if (step || !refused)
                return step;
            usleep(10000);
        }
    }
    fprintf(stderr, "usage: kill_worker loop <counters file> | kill_worker fresh\n");
    return 2;
}
