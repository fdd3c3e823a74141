/* A C client of the library against the network scanner emulator: the
 * emulator program runs as a child of this test on loopback (no discovery, an
 * ephemeral port), is registered in the Settings.ini of a root folder of our
 * own, and the library finds it, opens it, asks its inquiry data, reserves and
 * releases it and closes it; then scanInit does the same open in one call.
 * The library ini names no adapter prefix, so nothing is broadcast.
 * Usage: lowlevel_api_c_emulator [path of qln-scanner-emulator] */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "QlnLowLevel.h"

#ifndef QLN_EMULATOR_PATH
#define QLN_EMULATOR_PATH ""
#endif

#define HOST_NAME "QLNEMU-CTEST"
#define SERIAL "CTEST0000001"
#define DISPLAY_NAME "C Test Scanner"
#define PAGE_LENGTH 255
#define NETWORK_HARDWARE 4u

static int g_failed;

/* Reports one unexpected result; the caller returns after it. */
static int Fail(const char* format, ...) {
    va_list args;
    fputs("c emulator test: FAILED: ", stderr);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    g_failed = 1;
    return 1;
}

/* Calls `call` and fails the step unless it returns `expected`. */
#define EXPECT_RC(call, expected)                                                              \
    do {                                                                                       \
        const long got_ = (long)(call);                                                        \
        if (got_ != (long)(expected))                                                          \
            return Fail("%s returned %ld, expected %ld (line %d)", #call, got_, (long)(expected), \
                        __LINE__);                                                             \
    } while (0)

#define EXPECT_TRUE(cond, ...)              \
    do {                                    \
        if (!(cond))                        \
            return Fail(__VA_ARGS__);       \
    } while (0)

/* ---- the emulator child ------------------------------------------------- */

typedef struct Emulator {
    pid_t pid;
    int port;
    char log[512];
} Emulator;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Starts the emulator and reads its command port; 0 when it is ready. The
 * child ends with us should this test die before it stops it. */
static int StartEmulator(const char* program, const char* root, Emulator* emu) {
    int out[2];
    char text[2048];
    size_t used = 0;
    const double deadline = Now() + 30.0; /* the instrumented program starts slowly */
    snprintf(emu->log, sizeof emu->log, "%s/emulator.log", root);
    if (pipe2(out, O_CLOEXEC) != 0)
        return Fail("pipe: %s", strerror(errno));
    emu->pid = fork();
    if (emu->pid < 0) {
        close(out[0]);
        close(out[1]);
        return Fail("fork: %s", strerror(errno));
    }
    if (emu->pid == 0) {
        char* argv[] = {(char*)program, "--address", "127.0.0.1", "--no-discovery", "--host-name", HOST_NAME,
                        "--serial", SERIAL, "--name", DISPLAY_NAME, "--log-file", emu->log, NULL};
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (dup2(out[1], STDOUT_FILENO) < 0)
            _exit(126);
        execv(program, argv);
        _exit(127);
    }
    close(out[1]);
    for (;;) {
        struct pollfd p = {out[0], POLLIN, 0};
        const int wait = (int)((deadline - Now()) * 1000.0);
        ssize_t n;
        if (wait <= 0) {
            close(out[0]);
            return Fail("the emulator did not report ready in time; output so far: %.*s", (int)used, text);
        }
        if (poll(&p, 1, wait) < 0 && errno != EINTR) {
            close(out[0]);
            return Fail("poll: %s", strerror(errno));
        }
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        n = read(out[0], text + used, sizeof text - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || used + (size_t)n >= sizeof text - 1) {
            close(out[0]);
            return Fail("the emulator ended its output before ready: %.*s", (int)used, text);
        }
        used += (size_t)n;
        text[used] = '\0';
        if (strstr(text, "\nready\n") || strncmp(text, "ready\n", 6) == 0)
            break;
    }
    close(out[0]);
    {
        const char* line = strstr(text, "command port 0 ");
        char host[64] = "";
        int port = 0;
        if (!line || sscanf(line, "command port 0 %d %63s", &port, host) != 2 || port <= 0 || port > 65535)
            return Fail("no command port in the emulator's output: %s", text);
        if (strcmp(host, HOST_NAME) != 0)
            return Fail("the emulator names itself '%s', expected '%s'", host, HOST_NAME);
        emu->port = port;
    }
    return 0;
}

/* Stops the child by its id; 0 when it ended cleanly on the signal. */
static int StopEmulator(Emulator* emu) {
    int status = 0;
    pid_t r;
    if (emu->pid <= 0)
        return 0;
    kill(emu->pid, SIGTERM);
    do
        r = waitpid(emu->pid, &status, 0);
    while (r < 0 && errno == EINTR);
    emu->pid = 0;
    if (r < 0)
        return Fail("waitpid: %s", strerror(errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail("the emulator did not end cleanly (status 0x%x)", status);
    return 0;
}

/* Number of commands in the emulator's log whose command block starts with
 * `cdb` (hex text) and that ended with `status`. */
static int CountLogged(const Emulator* emu, const char* cdb, const char* status) {
    char line[1024];
    char wanted[64];
    int count = 0;
    FILE* f = fopen(emu->log, "r");
    if (!f)
        return -1;
    snprintf(wanted, sizeof wanted, " cdb %s", cdb);
    while (fgets(line, sizeof line, f))
        if (strstr(line, " command ") && strstr(line, wanted) && strstr(line, status))
            ++count;
    fclose(f);
    return count;
}

/* ---- root folder ---------------------------------------------------------- */

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

static int WriteFile(const char* path, const char* text) {
    FILE* f = fopen(path, "w");
    if (!f)
        return Fail("cannot write %s: %s", path, strerror(errno));
    fputs(text, f);
    if (fclose(f) != 0)
        return Fail("cannot write %s", path);
    return 0;
}

static int PrepareRoot(const char* root, int port) {
    char path[512];
    char text[512];
    snprintf(path, sizeof path, "%s/QlnLowLevel64.INI", root);
    /* No adapter address begins with the automatic prefix: no discovery. */
    if (WriteFile(path, "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=3\n"))
        return 1;
    setenv("QLN_LOWLEVEL_INI", path, 1);
    snprintf(path, sizeof path, "%s/common", root);
    mkdir(path, 0700);
    snprintf(path, sizeof path, "%s/common/Qln", root);
    if (mkdir(path, 0700) != 0)
        return Fail("cannot create %s: %s", path, strerror(errno));
    snprintf(path, sizeof path, "%s/common/Qln/Settings.ini", root);
    snprintf(text, sizeof text,
             "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" HOST_NAME "\nPort=%d\nSerial=" SERIAL
             "\n",
             port);
    return WriteFile(path, text);
}

/* ---- the library ------------------------------------------------------------ */

/* Walks the scanner list; the emulator must be in it (network hardware, its
 * host name and address), exactly once. */
static int FindEmulator(int* handle, int* isOpen) {
    int h = 0, open = -1, found = 0, walked = 0, rc;
    for (rc = scanGetNextScanner(&h, &open, 1); rc == QLN_SCAN_OK; rc = scanGetNextScanner(&h, &open, 0)) {
        char name[64] = "";
        char address[64] = "";
        ++walked;
        EXPECT_TRUE(walked < 100, "the scanner walk does not end");
        if (scanGetHardwareType(h) != NETWORK_HARDWARE)
            continue;
        EXPECT_RC(scanGetHostName(h, name, (int)sizeof name), QLN_SCAN_OK);
        if (strcmp(name, HOST_NAME) != 0)
            continue;
        EXPECT_RC(scanGetHostIp(h, address, (int)sizeof address), QLN_SCAN_OK);
        EXPECT_TRUE(strcmp(address, "127.0.0.1") == 0, "the emulator's address is '%s'", address);
        EXPECT_TRUE(h >= QLN_SCAN_FIRST_HANDLE, "the emulator's handle %d is not an API handle", h);
        ++found;
        *handle = h;
        *isOpen = open;
    }
    EXPECT_TRUE(rc == QLN_SCAN_NO_SCANNER, "the walk ended with %d, expected %d", rc, QLN_SCAN_NO_SCANNER);
    EXPECT_TRUE(found == 1, "the emulator was found %d times among %d scanners", found, walked);
    return 0;
}

static int BigEndian32(const unsigned char* p) {
    return (int)((unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3]);
}

/* The standard inquiry data and every vendor page the scanner lists. Buffers
 * are exactly as long as the length asked for, so the sanitizer sees any
 * write beyond them. */
static int CheckInquiry(int h) {
    unsigned char* data = malloc(PAGE_LENGTH);
    unsigned char* small = malloc(16);
    unsigned char list[PAGE_LENGTH];
    int pages, i, rc = 1;
    if (!data || !small) {
        free(data);
        free(small);
        return Fail("out of memory");
    }
    do {
        memset(data, 0xEE, PAGE_LENGTH);
        if (scanInquiry(h, data, PAGE_LENGTH) != QLN_SCAN_OK) {
            Fail("scanInquiry failed");
            break;
        }
        if (data[0] != 6 || data[4] != 31 || memcmp(data + 8, "QLN", 3) != 0) {
            Fail("standard inquiry data: type %u, additional length %u, vendor '%.8s'", data[0], data[4], data + 8);
            break;
        }
        memset(list, 0, sizeof list);
        if ((rc = scanInquiryPage(h, list, PAGE_LENGTH, 0x00)) != QLN_SCAN_OK) {
            Fail("scanInquiryPage of the page list returned %d", rc);
            rc = 1;
            break;
        }
        rc = 1;
        pages = list[3];
        if (list[1] != 0x00 || pages < 8) {
            Fail("page list: page code 0x%02X, %d pages", list[1], pages);
            break;
        }
        for (i = 0; i < pages; ++i) {
            const int page = list[4 + i];
            int got;
            if (page < 0xC0)
                continue;
            memset(data, 0, PAGE_LENGTH);
            got = scanInquiryPage(h, data, PAGE_LENGTH, page);
            if (got != QLN_SCAN_OK || data[0] != 6 || data[1] != page) {
                Fail("scanInquiryPage 0x%02X returned %d, page code 0x%02X", page, got, data[1]);
                break;
            }
            if (page == 0xC0 && memcmp(data + 129, SERIAL, 12) != 0) {
                Fail("page 0xC0 serial '%.12s'", data + 129);
                break;
            }
            if (page == 0xC1 && (data[128] != 255 || data[93] != 0)) {
                Fail("page 0xC1 family %u, gigabit properties %u", data[128], data[93]);
                break;
            }
            if (page == 0xC2 && BigEndian32(data + 4) != 1200) {
                Fail("page 0xC2 optical resolution %d", BigEndian32(data + 4));
                break;
            }
            if (page == 0xC3 && BigEndian32(data + 4) != 7) {
                Fail("page 0xC3 resolution count %d", BigEndian32(data + 4));
                break;
            }
            if (page == 0xC7 && strncmp((const char*)data + 150, DISPLAY_NAME, 32) != 0) {
                Fail("page 0xC7 display name '%.32s'", data + 150);
                break;
            }
        }
        if (i < pages)
            break;
        /* A short buffer gets the start of the page and nothing beyond it. */
        memset(small, 0, 16);
        if ((rc = scanInquiryPage(h, small, 16, 0xC0)) != QLN_SCAN_OK || small[1] != 0xC0) {
            Fail("scanInquiryPage 0xC0 into 16 bytes returned %d, page code 0x%02X", rc, small[1]);
            rc = 1;
            break;
        }
        rc = 1;
        /* A page the scanner does not have: its sense code. */
        if ((rc = scanInquiryPage(h, data, PAGE_LENGTH, 0x42)) != QLN_SCAN_CHECK_CONDITION) {
            Fail("scanInquiryPage 0x42 returned %d, expected %d", rc, QLN_SCAN_CHECK_CONDITION);
            rc = 1;
            break;
        }
        if ((rc = scanGetLastAsc(h)) != 0x2400) {
            Fail("scanGetLastAsc after page 0x42 gives 0x%X, expected 0x2400", rc);
            rc = 1;
            break;
        }
        if (scanInquiryPage(h, NULL, 10, 0xC0) != QLN_SCAN_PARAMETER_ERROR ||
            scanInquiryPage(h, data, -1, 0xC0) != QLN_SCAN_PARAMETER_ERROR) {
            Fail("scanInquiryPage accepts a missing buffer or a negative length");
            rc = 1;
            break;
        }
        rc = 0;
    } while (0);
    free(data);
    free(small);
    return rc;
}

/* The reservation reaches the scanner and is given back once. */
static int CheckReservation(int h, const Emulator* emu) {
    EXPECT_RC(scanReserveUnit(0), QLN_SCAN_PARAMETER_ERROR);
    EXPECT_RC(scanReserveUnit(h), QLN_SCAN_OK);
    EXPECT_RC(scanTestUnitReady(h), QLN_SCAN_OK);
    EXPECT_RC(scanReleaseUnit(h), QLN_SCAN_OK);
    EXPECT_RC(scanReleaseUnit(h), QLN_SCAN_RESERVATION_CONFLICT);
    /* The refused second release stays in the library. */
    EXPECT_TRUE(CountLogged(emu, "16 ", "status 0x00") == 1, "%d RESERVE UNIT reached the emulator, expected 1",
                CountLogged(emu, "16 ", "status 0x00"));
    EXPECT_TRUE(CountLogged(emu, "17 ", "status 0x00") == 1, "%d RELEASE UNIT reached the emulator, expected 1",
                CountLogged(emu, "17 ", ""));
    return 0;
}

/* Open, inquiry, reservation, close, through the separate entries. */
static int OpenStepByStep(const Emulator* emu) {
    int h = 0, isOpen = -1, again = 0;
    EXPECT_RC(scanOpenLib(), QLN_SCAN_OK);
    if (FindEmulator(&h, &isOpen))
        return 1;
    EXPECT_TRUE(isOpen == 0, "the emulator is listed as open (%d) before scanOpenScanner", isOpen);
    EXPECT_RC(scanOpenScanner(h), QLN_SCAN_OK);
    if (FindEmulator(&again, &isOpen))
        return 1;
    EXPECT_TRUE(again == h && isOpen == 1, "after scanOpenScanner: handle %d (was %d), open %d", again, h, isOpen);
    EXPECT_TRUE(CountLogged(emu, "12 01 C1", "status 0x00") >= 1, "the first open did not read page 0xC1");
    EXPECT_RC(scanTestUnitReady(h), QLN_SCAN_OK);
    if (CheckInquiry(h) || CheckReservation(h, emu))
        return 1;
    EXPECT_RC(scanCloseLib(), QLN_SCAN_SCANNER_NOT_CLOSED);
    EXPECT_RC(scanCloseScanner(h), QLN_SCAN_OK);
    EXPECT_RC(scanCloseScanner(h), QLN_SCAN_ALREADY_CLOSED);
    EXPECT_RC(scanCloseLib(), QLN_SCAN_OK);
    {
        const int closed = scanTestUnitReady(h);
        EXPECT_TRUE(closed == QLN_SCAN_INTERNAL_ERROR || closed == QLN_SCAN_PARAMETER_ERROR,
                    "scanTestUnitReady on a closed library returned %d", closed);
    }
    return 0;
}

/* scanInit opens the library and the first scanner; a second scanInit opens
 * the library once more but not the scanner, which is already open. */
static int OpenWithScanInit(void) {
    int h = -1, second = -1, isOpen = -1, listed = 0;
    unsigned char data[36];
    EXPECT_RC(scanInit(&h), QLN_SCAN_OK);
    EXPECT_TRUE(h >= QLN_SCAN_FIRST_HANDLE, "scanInit gave handle %d", h);
    EXPECT_TRUE(scanGetHardwareType(h) == NETWORK_HARDWARE, "scanInit opened hardware type %u",
                scanGetHardwareType(h));
    if (FindEmulator(&listed, &isOpen))
        return 1;
    EXPECT_TRUE(listed == h && isOpen == 1, "after scanInit: listed handle %d (got %d), open %d", listed, h, isOpen);
    EXPECT_RC(scanTestUnitReady(h), QLN_SCAN_OK);
    EXPECT_RC(scanInquiry(h, data, (int)sizeof data), QLN_SCAN_OK);
    EXPECT_TRUE(data[0] == 6 && memcmp(data + 8, "QLN", 3) == 0, "inquiry after scanInit: type %u", data[0]);

    EXPECT_RC(scanInit(&second), QLN_SCAN_OK);
    EXPECT_TRUE(second == h, "the second scanInit gave handle %d, the first %d", second, h);
    EXPECT_RC(scanCloseScanner(h), QLN_SCAN_OK);
    EXPECT_RC(scanCloseScanner(h), QLN_SCAN_ALREADY_CLOSED);
    EXPECT_RC(scanCloseLib(), QLN_SCAN_OK); /* the second scanInit's open */
    /* Still open once: the list is there, the scanner in it closed. */
    if (FindEmulator(&listed, &isOpen))
        return 1;
    EXPECT_TRUE(listed == h && isOpen == 0, "after the close: listed handle %d (was %d), open %d", listed, h, isOpen);
    EXPECT_RC(scanCloseLib(), QLN_SCAN_OK);
    {
        const int closed = scanTestUnitReady(h);
        EXPECT_TRUE(closed == QLN_SCAN_INTERNAL_ERROR || closed == QLN_SCAN_PARAMETER_ERROR,
                    "scanTestUnitReady on a closed library returned %d", closed);
    }
    return 0;
}

/* After a failure: give back what may still be open, ignoring the results. */
static void CloseEverything(void) {
    int h = 0, isOpen = 0, first, rounds;
    for (first = 1; scanGetNextScanner(&h, &isOpen, first) == QLN_SCAN_OK; first = 0)
        for (rounds = 0; isOpen == 1 && rounds < 16 && scanCloseScanner(h) == QLN_SCAN_OK; ++rounds) {
        }
    for (rounds = 0; rounds < 16 && scanCloseLib() == QLN_SCAN_OK; ++rounds) {
    }
}

int main(int argc, char** argv) {
    const char* program = argc > 1 ? argv[1] : QLN_EMULATOR_PATH;
    char root[] = "/tmp/qlncemu.XXXXXX";
    Emulator emu;
    memset(&emu, 0, sizeof emu);
    if (!program[0] || access(program, X_OK) != 0) {
        fprintf(stderr, "c emulator test: FAILED: the emulator program '%s' is not executable\n", program);
        return 1;
    }
    if (!mkdtemp(root)) {
        fprintf(stderr, "c emulator test: FAILED: mkdtemp: %s\n", strerror(errno));
        return 1;
    }
    setenv("QLN_ROOT", root, 1);
    /* The child is started before the library makes any thread. */
    if (StartEmulator(program, root, &emu) == 0 && PrepareRoot(root, emu.port) == 0) {
        printf("emulator on 127.0.0.1:%d\n", emu.port);
        if (OpenStepByStep(&emu) == 0)
            printf("step by step: passed\n");
        else
            CloseEverything();
        if (!g_failed) {
            if (OpenWithScanInit() == 0)
                printf("scanInit: passed\n");
            else
                CloseEverything();
        }
    }
    StopEmulator(&emu);
    nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (g_failed) {
        fprintf(stderr, "c emulator test: 0 passed, 1 failed\n");
        return 1;
    }
    printf("c emulator test: 1 passed, 0 failed\n");
    return 0;
}
