/* A host of libFidelloService.so, written as an outside host program would
 * be: it loads the library from its own folder, binds the twelve functions by
 * name and walks the road of a test run: the four callbacks, the scanner list
 * and the tab layout (each by the length protocol), then the runs, with
 * CancelTest from a second thread when asked. Every callback is printed as one
 * line with its time and thread. Loading the library is all a host does for
 * the operator: the libraries show their boxes and dialogs themselves (on a
 * GUI thread of their own, as this host has no QApplication), and without a
 * display a step that needs an answer comes back as ErrorOccurred.
 *
 *   fidello_host [options]
 *     --scanner N           scanner index (default: the first of the list)
 *     --brand B             brand index of the runs (default 0)
 *     --test T              run test index T; repeatable, one run after another
 *     --test-name NAME      run the button named NAME of the layout (its id);
 *                           with --test, after those
 *     --overlap             start the first test a second time at once
 *     --no-wait             do not wait for Progress(0) after a run
 *     --change-sheet yes|no|unset    answer of ChangeSheet (default yes)
 *     --it8 TEXT|unset      answer of NeedIt8Ref (default "it8.txt")
 *     --no-progress         leave Progress unset
 *     --no-error            leave ErrorOccurred unset
 *     --answer-after FILE   ChangeSheet answers once FILE exists
 *     --cancel-on NAME      CancelTest from a second thread when callback NAME
 *                           (ChangeSheet, NeedIt8Ref, Progress) first comes, or
 *                           (RunTestReturned) once the first run's RunTest
 *                           calls have returned, or (Window) once the
 *                           libraries' GUI thread runs (a box or dialog)
 *     --threads             prints the process's threads ("threads N gui G",
 *                           G of them the libraries' GUI thread) before
 *                           OpenLibrary, after the runs and after CloseLibrary
 *     --cancel-after-ms MS  CancelTest from a second thread MS after the run
 *     --close-during-run    CloseLibrary right after the first RunTest returns
 *     --close-on-end        CloseLibrary from inside every Progress(0) callback
 *                           ("CloseLibrary in Progress(0) returned R")
 *     --unload-during-run   dlclose of the library right after the first
 *                           RunTest returns, without CloseLibrary ("library
 *                           unloaded"); then waits for Progress(0) and ends
 *     --listing-threads N   before the runs, N threads at once call
 *                           GetScanners and GetTabLayout over and over
 *     --null-callbacks-before K  sets every callback to null before run K (1-based)
 *     --scanners-out FILE   the scanner list text
 *     --layout-out FILE     the layout text
 *     --wait-limit-ms MS    longest wait for Progress(0) (default 120000)
 *     --error-text CODE     the text of a result code (hexadecimal) after the runs
 *     --keep-loaded FILE    keeps the library FILE (an absolute path or a file
 *                           name in this program's folder) mapped to the end, so that a leak checker at the
 *                           exit still sees what it holds
 *     --count-threads       prints the process's thread count before
 *                           OpenLibrary and after the last CloseLibrary
 *     --hold-after-close FILE   after the last CloseLibrary, waits for FILE
 *                           before the library is unloaded and the host ends
 *   The operator's part, for a person watching a calibration run:
 *     --sheet-control PATH  answers a sheet question by putting that sheet into
 *                           the scanner emulator through its control socket
 *                           PATH ("sheet <kind>"), then true; a question for a
 *                           sheet the table below has none of, or a refused
 *                           request, is answered false
 *     --no-sheet            withholds every sheet: a sheet question is
 *                           answered false ("no sheet"), nothing is loaded
 *     --progress-bar        Progress as a bar on a terminal, as a plain line
 *                           every 5 % otherwise (the other lines stay)
 *     --interrupt-cancels   the first SIGINT (Ctrl-C) calls CancelTest once;
 *                           a second one ends the host at once
 *     --fail-on-error       exit status 4 when a run reported ErrorOccurred, 5
 *                           when a run was cancelled (CancelTest, Ctrl-C or a
 *                           sheet question answered "no sheet"): the scanner
 *                           was not calibrated then
 *     --trace-out FILE      the lines of every call and callback go to FILE;
 *                           standard output keeps what the operator needs
 *                           (progress, sheets, errors, cancels)
 * A library is loaded only where nobody but root and the running user can
 * have put it (platform/module_load.h); a refused one is named with the reason
 * ("...: its folder /x is writable by others") and nothing of it runs.
 * Exit status: 0 done, 2 bad usage or library, 3 a wait ran out, 4 a run
 * reported an error (--fail-on-error; a restore that failed after a cancel
 * is one), 5 a run was cancelled (--fail-on-error); a second SIGINT ends it
 * as SIGINT does. */
#define _GNU_SOURCE
#include "platform/module_load.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

typedef void (*ErrorOccurredFn)(int);
typedef void (*ProgressFn)(int);
typedef bool (*ChangeSheetFn)(int);
typedef const char* (*NeedIt8RefFn)(void*, const char*);

static struct {
    int64_t (*OpenLibrary)(void);
    int64_t (*CloseLibrary)(void);
    int (*GetScanners)(char*, int);
    int (*GetTabLayout)(int, int, char*, int);
    int64_t (*RunTest)(int, int, int);
    int64_t (*CancelTest)(void);
    int (*GetErrorMessage)(unsigned, char*, int);
    int (*OpenLogFolder)(int);
    void* (*SetCallbackErrorOccurred)(ErrorOccurredFn);
    void* (*SetCallbackProgress)(ProgressFn);
    void* (*SetCallbackChangeSheet)(ChangeSheetFn);
    void* (*SetCallbackNeedIt8Ref)(NeedIt8RefFn);
} api;

enum { kMaxTests = 16 };

static struct {
    int scanner;
    bool scannerGiven;
    int brand;
    int tests[kMaxTests];
    int testCount;
    bool overlap;
    bool noWait;
    const char* changeSheet;
    const char* it8;
    bool noProgress;
    bool noError;
    const char* answerAfter;
    const char* cancelOn;
    long cancelAfterMs;
    bool closeDuringRun;
    bool closeOnEnd;
    bool unloadDuringRun;
    int listingThreads;
    int nullCallbacksBefore;
    const char* scannersOut;
    const char* layoutOut;
    long waitLimitMs;
    bool threads;
    const char* errorText;
    const char* keepLoaded;
    bool countThreads;
    const char* holdAfterClose;
    const char* sheetControl;
    const char* testName;
    bool noSheet;
    bool progressBar;
    bool interruptCancels;
    bool failOnError;
    const char* traceOut;
} opt;

static FILE* g_trace;

static pthread_t g_mainThread;
static struct timespec g_start;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_progressZeros;
static bool g_cancelWanted;
static bool g_cancelDone;
static bool g_ending;
static int g_errors;
static int g_cancels; /* CancelTest calls and sheets withheld: each cancels the run */
static int g_progressTotal;
static int g_interruptPipe[2] = {-1, -1};

static long ElapsedMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)((now.tv_sec - g_start.tv_sec) * 1000 + (now.tv_nsec - g_start.tv_nsec) / 1000000);
}

static void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Say(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    pthread_mutex_lock(&g_lock);
    const bool onMain = pthread_equal(pthread_self(), g_mainThread) != 0;
    FILE* out = g_trace != NULL ? g_trace : stdout;
    fprintf(out, "%6ld ms %s %s\n", ElapsedMs(), onMain ? "main " : "other", text);
    fflush(out);
    pthread_mutex_unlock(&g_lock);
}

static int g_progressShown = -1;

/* A line for the operator: in the trace, and on standard output when the
 * trace has a file of its own (below a progress bar being drawn). */
static void Tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Tell(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Say("%s", text);
    if (g_trace == NULL)
        return;
    pthread_mutex_lock(&g_lock);
    if (g_progressShown >= 0 && isatty(STDOUT_FILENO))
        printf("\n");
    g_progressShown = -1;
    printf("%s\n", text);
    fflush(stdout);
    pthread_mutex_unlock(&g_lock);
}

/* The threads of this process; `gui` gets how many of them are the GUI
 * thread the libraries start for their windows ("qln-gui"). */
static int CountThreads(int* gui)
{
    int count = 0;
    *gui = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL)
        return -1;
    for (struct dirent* e = readdir(tasks); e != NULL; e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        ++count;
        char path[300];
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        FILE* comm = fopen(path, "r");
        char name[32] = "";
        if (comm != NULL) {
            if (fgets(name, sizeof name, comm) == NULL)
                name[0] = '\0';
            fclose(comm);
        }
        if (strcmp(name, "qln-gui\n") == 0)
            ++*gui;
    }
    closedir(tasks);
    return count;
}

static void SayThreads(void)
{
    if (!opt.threads)
        return;
    int gui = 0;
    const int count = CountThreads(&gui);
    Say("threads %d gui %d", count, gui);
}

static void WantCancel(const char* callback)
{
    if (opt.cancelOn == NULL || strcmp(opt.cancelOn, callback) != 0)
        return;
    pthread_mutex_lock(&g_lock);
    if (!g_cancelWanted) {
        g_cancelWanted = true;
        pthread_cond_broadcast(&g_changed);
        while (!g_cancelDone)
            pthread_cond_wait(&g_changed, &g_lock);
    }
    pthread_mutex_unlock(&g_lock);
}

static void OnErrorOccurred(int code)
{
    Tell("ErrorOccurred(%d) 0x%08X", code, (unsigned)code);
    pthread_mutex_lock(&g_lock);
    ++g_errors;
    pthread_mutex_unlock(&g_lock);
}

/* The worker's progress value is the time it still expects the run to take
 * (seconds); the first value of a run is the whole. */
static void ShowProgress(int value)
{
    pthread_mutex_lock(&g_lock);
    if (value == 0) {
        if (g_progressShown >= 0 && isatty(STDOUT_FILENO))
            printf("\n");
        g_progressTotal = 0;
        g_progressShown = -1;
        fflush(stdout);
        pthread_mutex_unlock(&g_lock);
        return;
    }
    if (value > g_progressTotal)
        g_progressTotal = value;
    const int percent = (int)(100LL * (g_progressTotal - value) / g_progressTotal);
    /* A terminal's bar follows every percent; a plain line comes every 5. */
    const bool tty = isatty(STDOUT_FILENO) != 0;
    const bool changed = tty ? percent != g_progressShown
                             : g_progressShown < 0 || percent / 5 != g_progressShown / 5;
    if (changed) {
        g_progressShown = percent;
        if (tty) {
            char bar[41];
            const int filled = percent * 40 / 100;
            for (int i = 0; i < 40; ++i)
                bar[i] = i < filled ? '#' : '.';
            bar[40] = '\0';
            printf("\r[%s] %3d %%  about %d s left ", bar, percent, value);
        } else {
            printf("progress %d %%, about %d s left\n", percent, value);
        }
        fflush(stdout);
    }
    pthread_mutex_unlock(&g_lock);
}

static void OnProgress(int value)
{
    if (opt.progressBar)
        ShowProgress(value);
    if (opt.progressBar && value == 0)
        Tell("the run has ended");
    if (!opt.progressBar || value == 0)
        Say("Progress(%d)", value);
    if (value == 0 && opt.closeOnEnd)
        Say("CloseLibrary in Progress(0) returned %lld", (long long)api.CloseLibrary());
    if (value == 0) {
        pthread_mutex_lock(&g_lock);
        ++g_progressZeros;
        pthread_cond_broadcast(&g_changed);
        pthread_mutex_unlock(&g_lock);
    } else {
        WantCancel("Progress");
    }
}

/* The worker's sheet kinds (its questions' identifiers) and the sheet of the
 * emulator that an operator puts in for each. */
static const struct {
    int id;
    const char* question;
    const char* emulatorSheet;
} kSheets[] = {
    {1, "calibration", "calibration"},
    {2, "calibrationrotated", "calibration"},
    {3, "graypatch", "calibration"},
    {4, "scaling", "ruler"},
    {5, "color", "it8"},
    {6, "livealign", "stitching"},
    {14, "scalingleft", "ruler"},
    {15, "scalingright", "ruler"},
};

/* One request to the emulator's control socket; true when it answered ok. */
static bool ControlRequest(const char* request, char* answer, size_t size)
{
    snprintf(answer, size, "no answer");
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(opt.sheetControl) >= sizeof address.sun_path) {
        close(fd);
        snprintf(answer, size, "socket path too long");
        return false;
    }
    strcpy(address.sun_path, opt.sheetControl);
    bool ok = false;
    if (connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) {
        snprintf(answer, size, "cannot connect: %s", strerror(errno));
    } else {
        char line[128];
        const int length = snprintf(line, sizeof line, "%s\n", request);
        if (send(fd, line, (size_t)length, MSG_NOSIGNAL) == length) {
            size_t got = 0;
            struct pollfd p = {fd, POLLIN, 0};
            while (got + 1 < size && poll(&p, 1, 30000) > 0) {
                const ssize_t n = recv(fd, answer + got, size - 1 - got, 0);
                if (n <= 0)
                    break;
                got += (size_t)n;
                answer[got] = '\0';
                char* end = strchr(answer, '\n');
                if (end != NULL) {
                    *end = '\0';
                    ok = strcmp(answer, "ok") == 0;
                    break;
                }
            }
        }
    }
    close(fd);
    return ok;
}

static void CountCancel(void)
{
    pthread_mutex_lock(&g_lock);
    ++g_cancels;
    pthread_mutex_unlock(&g_lock);
}

static bool OnChangeSheet(int id)
{
    Say("ChangeSheet(%d)", id);
    WantCancel("ChangeSheet");
    if (opt.noSheet || opt.sheetControl != NULL) {
        const char* question = NULL;
        const char* sheet = NULL;
        for (size_t i = 0; i < sizeof kSheets / sizeof kSheets[0]; ++i)
            if (kSheets[i].id == id) {
                question = kSheets[i].question;
                sheet = kSheets[i].emulatorSheet;
            }
        if (opt.noSheet) {
            Tell("ChangeSheet: no sheet (the %s sheet is withheld)", question != NULL ? question : "asked");
            Say("ChangeSheet answered false");
            CountCancel();
            return false;
        }
        if (sheet == NULL) {
            Tell("ChangeSheet: no sheet for question %d", id);
            Say("ChangeSheet answered false");
            CountCancel();
            return false;
        }
        char request[64];
        char answer[300];
        snprintf(request, sizeof request, "sheet %s", sheet);
        const bool loaded = ControlRequest(request, answer, sizeof answer);
        Tell("ChangeSheet: the %s sheet %s (%s)", question, loaded ? "is in" : "could not be put in", answer);
        Say("ChangeSheet answered %s", loaded ? "true" : "false");
        if (!loaded)
            CountCancel();
        return loaded;
    }
    if (opt.answerAfter != NULL) {
        struct stat st;
        const struct timespec pause = {0, 20 * 1000 * 1000};
        while (stat(opt.answerAfter, &st) != 0)
            nanosleep(&pause, NULL);
    }
    const bool answer = strcmp(opt.changeSheet, "yes") == 0;
    Say("ChangeSheet answered %s", answer ? "true" : "false");
    if (!answer)
        CountCancel();
    return answer;
}

static const char* OnNeedIt8Ref(void* user, const char* text)
{
    Say("NeedIt8Ref(%p, \"%s\")", user, text != NULL ? text : "(null)");
    WantCancel("NeedIt8Ref");
    return opt.it8;
}

static void* Canceller(void* unused)
{
    (void)unused;
    pthread_mutex_lock(&g_lock);
    if (opt.cancelOn != NULL && strcmp(opt.cancelOn, "Window") == 0) {
        const struct timespec pause = {0, 5 * 1000 * 1000};
        int gui = 0;
        while (!g_ending && (CountThreads(&gui), gui == 0)) {
            pthread_mutex_unlock(&g_lock);
            nanosleep(&pause, NULL);
            pthread_mutex_lock(&g_lock);
        }
    } else if (opt.cancelAfterMs < 0) {
        while (!g_cancelWanted && !g_ending)
            pthread_cond_wait(&g_changed, &g_lock);
    } else {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += opt.cancelAfterMs / 1000;
        until.tv_nsec += (opt.cancelAfterMs % 1000) * 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        while (!g_ending && pthread_cond_timedwait(&g_changed, &g_lock, &until) != ETIMEDOUT) {
        }
    }
    const bool run = !g_ending;
    pthread_mutex_unlock(&g_lock);
    if (run) {
        Say("CancelTest");
        api.CancelTest();
        Say("CancelTest returned");
        CountCancel();
    }
    pthread_mutex_lock(&g_lock);
    g_cancelDone = true;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
    return NULL;
}

static bool WaitForProgressZeros(int count)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += opt.waitLimitMs / 1000;
    until.tv_nsec += (opt.waitLimitMs % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    while (g_progressZeros < count && rc != ETIMEDOUT)
        rc = pthread_cond_timedwait(&g_changed, &g_lock, &until);
    const bool reached = g_progressZeros >= count;
    pthread_mutex_unlock(&g_lock);
    if (!reached)
        Say("the wait for Progress(0) ran out");
    return reached;
}

static int ThreadCount(void)
{
    int gui = 0;
    return CountThreads(&gui);
}

/* A thread that was joined can still be listed for a moment while the
 * kernel takes it down: a few short looks before the count is told. */
static int ThreadCountSettled(int expected)
{
    const struct timespec pause = {0, 10 * 1000 * 1000};
    int count = ThreadCount();
    for (int look = 0; look < 200 && count > expected; ++look) {
        nanosleep(&pause, NULL);
        count = ThreadCount();
    }
    return count;
}

static void WaitForFile(const char* path)
{
    const struct timespec pause = {0, 20 * 1000 * 1000};
    struct stat st;
    for (long waited = 0; stat(path, &st) != 0 && waited < opt.waitLimitMs; waited += 20)
        nanosleep(&pause, NULL);
}

static void WriteFile(const char* path, const char* text)
{
    if (path == NULL)
        return;
    FILE* f = fopen(path, "wb");
    if (f == NULL)
        return;
    fputs(text, f);
    fclose(f);
}

/* The length protocol: the size, then the text with a buffer of that size. */
static char* ScannerList(void)
{
    const int needed = api.GetScanners(NULL, 0);
    Say("GetScanners(NULL, 0) = %d", needed);
    for (int size = needed;;) {
        char* text = calloc((size_t)size + 1, 1);
        if (text == NULL)
            return NULL;
        const int got = api.GetScanners(text, size);
        Say("GetScanners(buffer, %d) = %d", size, got);
        if (got <= size)
            return text;
        free(text);
        size = got;
    }
}

static char* Layout(int scanner)
{
    const int needed = api.GetTabLayout(scanner, 0, NULL, 0);
    Say("GetTabLayout(%d, 0, NULL, 0) = %d", scanner, needed);
    char* text = calloc((size_t)needed + 1, 1);
    if (text == NULL)
        return NULL;
    const int got = api.GetTabLayout(scanner, 0, text, needed);
    Say("GetTabLayout(%d, 0, buffer, %d) = %d", scanner, needed, got);
    return text;
}

/* The id of the layout's button whose name is opt.testName, added to the
 * runs. The layout writes a button as <Button id='N' name='...' ...>. */
static bool AddNamedTest(const char* layout)
{
    char wanted[300];
    snprintf(wanted, sizeof wanted, "name='%s'", opt.testName);
    for (const char* at = strstr(layout, "<Button id='"); at != NULL; at = strstr(at + 1, "<Button id='")) {
        const char* end = strchr(at, '>');
        const char* name = strstr(at, wanted);
        if (end != NULL && name != NULL && name < end) {
            if (opt.testCount >= kMaxTests)
                return false;
            opt.tests[opt.testCount++] = atoi(at + strlen("<Button id='"));
            return true;
        }
    }
    return false;
}

enum { kListingRounds = 40, kMaxListingThreads = 16 };

/* One of the threads that list at once: the scanner list and the layouts of
 * the scanner and of no scanner in turn, so that each call rebuilds. */
static void* Lister(void* unused)
{
    (void)unused;
    char text[65536];
    for (int round = 0; round < kListingRounds; ++round) {
        if (api.GetScanners(text, (int)sizeof text) <= 0)
            return (void*)1;
        const int scanner = round % 2 == 0 ? opt.scanner : -1;
        if (api.GetTabLayout(scanner, 0, text, (int)sizeof text) <= 0)
            return (void*)1;
    }
    return NULL;
}

static void ListAtOnce(void)
{
    pthread_t threads[kMaxListingThreads];
    const int count = opt.listingThreads < kMaxListingThreads ? opt.listingThreads : kMaxListingThreads;
    for (int t = 0; t < count; ++t)
        pthread_create(&threads[t], NULL, Lister, NULL);
    int failed = 0;
    for (int t = 0; t < count; ++t) {
        void* result = NULL;
        pthread_join(threads[t], &result);
        failed += result != NULL;
    }
    Say("listing threads done, %d failed", failed);
}

static void SetCallbacks(bool none)
{
    api.SetCallbackErrorOccurred(none || opt.noError ? NULL : OnErrorOccurred);
    api.SetCallbackProgress(none || opt.noProgress ? NULL : OnProgress);
    api.SetCallbackChangeSheet(none || strcmp(opt.changeSheet, "unset") == 0 ? NULL : OnChangeSheet);
    api.SetCallbackNeedIt8Ref(none || opt.it8 == NULL ? NULL : OnNeedIt8Ref);
}

static bool ParseOptions(int argc, char** argv)
{
    opt.changeSheet = "yes";
    opt.it8 = "it8.txt";
    opt.cancelAfterMs = -1;
    opt.waitLimitMs = 120000;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--overlap") == 0) {
            opt.overlap = true;
        } else if (strcmp(a, "--no-wait") == 0) {
            opt.noWait = true;
        } else if (strcmp(a, "--no-progress") == 0) {
            opt.noProgress = true;
        } else if (strcmp(a, "--no-error") == 0) {
            opt.noError = true;
        } else if (strcmp(a, "--close-during-run") == 0) {
            opt.closeDuringRun = true;
        } else if (strcmp(a, "--close-on-end") == 0) {
            opt.closeOnEnd = true;
        } else if (strcmp(a, "--unload-during-run") == 0) {
            opt.unloadDuringRun = true;
        } else if (strcmp(a, "--threads") == 0) {
            opt.threads = true;
        } else if (strcmp(a, "--count-threads") == 0) {
            opt.countThreads = true;
        } else if (strcmp(a, "--no-sheet") == 0) {
            opt.noSheet = true;
        } else if (strcmp(a, "--progress-bar") == 0) {
            opt.progressBar = true;
        } else if (strcmp(a, "--interrupt-cancels") == 0) {
            opt.interruptCancels = true;
        } else if (strcmp(a, "--fail-on-error") == 0) {
            opt.failOnError = true;
        } else if (v == NULL) {
            fprintf(stderr, "fidello_host: %s needs a value\n", a);
            return false;
        } else {
            ++i;
            if (strcmp(a, "--scanner") == 0) {
                opt.scanner = atoi(v);
                opt.scannerGiven = true;
            } else if (strcmp(a, "--brand") == 0) {
                opt.brand = atoi(v);
            } else if (strcmp(a, "--test") == 0 && opt.testCount < kMaxTests) {
                opt.tests[opt.testCount++] = atoi(v);
            } else if (strcmp(a, "--change-sheet") == 0) {
                opt.changeSheet = v;
            } else if (strcmp(a, "--it8") == 0) {
                opt.it8 = strcmp(v, "unset") == 0 ? NULL : v;
            } else if (strcmp(a, "--answer-after") == 0) {
                opt.answerAfter = v;
            } else if (strcmp(a, "--cancel-on") == 0) {
                opt.cancelOn = v;
            } else if (strcmp(a, "--cancel-after-ms") == 0) {
                opt.cancelAfterMs = atol(v);
            } else if (strcmp(a, "--listing-threads") == 0) {
                opt.listingThreads = atoi(v);
            } else if (strcmp(a, "--null-callbacks-before") == 0) {
                opt.nullCallbacksBefore = atoi(v);
            } else if (strcmp(a, "--scanners-out") == 0) {
                opt.scannersOut = v;
            } else if (strcmp(a, "--layout-out") == 0) {
                opt.layoutOut = v;
            } else if (strcmp(a, "--keep-loaded") == 0) {
                opt.keepLoaded = v;
            } else if (strcmp(a, "--hold-after-close") == 0) {
                opt.holdAfterClose = v;
            } else if (strcmp(a, "--trace-out") == 0) {
                opt.traceOut = v;
            } else if (strcmp(a, "--test-name") == 0) {
                opt.testName = v;
            } else if (strcmp(a, "--sheet-control") == 0) {
                opt.sheetControl = v;
            } else if (strcmp(a, "--error-text") == 0) {
                opt.errorText = v;
            } else if (strcmp(a, "--wait-limit-ms") == 0) {
                opt.waitLimitMs = atol(v);
            } else {
                fprintf(stderr, "fidello_host: unknown option %s\n", a);
                return false;
            }
        }
    }
    if (opt.noSheet && opt.sheetControl != NULL) {
        fprintf(stderr, "fidello_host: --no-sheet and --sheet-control exclude each other\n");
        return false;
    }
    return true;
}

/* SIGINT: the handler only writes a byte; a thread of the host calls
 * CancelTest. The handler is reset by the first signal, so a second one
 * ends the host as SIGINT does. */
static void OnInterrupt(int signal)
{
    (void)signal;
    const char byte = 1;
    const int saved = errno;
    if (write(g_interruptPipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

static void* InterruptWatcher(void* unused)
{
    (void)unused;
    char byte = 0;
    while (read(g_interruptPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (byte == 1) {
        Tell("interrupted: CancelTest (a second Ctrl-C ends the host)");
        api.CancelTest();
        Say("CancelTest returned");
        CountCancel();
    }
    return NULL;
}

static bool Bind(void* library)
{
#define QLN_BIND(name)                                                  \
    do {                                                                \
        *(void**)(&api.name) = dlsym(library, #name);                   \
        if (api.name == NULL) {                                         \
            fprintf(stderr, "fidello_host: no function %s\n", #name);   \
            return false;                                               \
        }                                                               \
    } while (0)
    QLN_BIND(OpenLibrary);
    QLN_BIND(CloseLibrary);
    QLN_BIND(GetScanners);
    QLN_BIND(GetTabLayout);
    QLN_BIND(RunTest);
    QLN_BIND(CancelTest);
    QLN_BIND(GetErrorMessage);
    QLN_BIND(OpenLogFolder);
    QLN_BIND(SetCallbackErrorOccurred);
    QLN_BIND(SetCallbackProgress);
    QLN_BIND(SetCallbackChangeSheet);
    QLN_BIND(SetCallbackNeedIt8Ref);
#undef QLN_BIND
    return true;
}

int main(int argc, char** argv)
{
    clock_gettime(CLOCK_MONOTONIC, &g_start);
    g_mainThread = pthread_self();
    if (!ParseOptions(argc, argv))
        return 2;
    if (opt.traceOut != NULL) {
        g_trace = fopen(opt.traceOut, "w");
        if (g_trace == NULL) {
            fprintf(stderr, "fidello_host: %s: %s\n", opt.traceOut, strerror(errno));
            return 2;
        }
    }

    /* The library beside this program, by absolute path, and only where
     * nobody else can have put it. */
    char path[4200];
    char error[1024];
    if (opt.keepLoaded != NULL) {
        if (qln_ModulePathOfOption(opt.keepLoaded, path, sizeof path) != 0)
            fprintf(stderr, "fidello_host: %s: a library is named by an absolute path or a file name of this "
                            "program's folder\n", opt.keepLoaded);
        else if (qln_LoadTrustedModule(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, 1, error, sizeof error) == NULL)
            fprintf(stderr, "fidello_host: %s\n", error);
    }
    void* library = NULL;
    if (qln_ModulePathOfOption("libFidelloService.so", path, sizeof path) == 0)
        library = qln_LoadTrustedModule(path, RTLD_NOW | RTLD_LOCAL, 1, error, sizeof error);
    else
        snprintf(error, sizeof error, "this program's folder is unknown");
    if (library == NULL) {
        fprintf(stderr, "fidello_host: %s\n", error);
        return 2;
    }
    if (!Bind(library))
        return 2;

    SayThreads();
    const int threadsBefore = ThreadCount();
    if (opt.countThreads)
        Say("threads before OpenLibrary = %d", threadsBefore);
    Say("OpenLibrary = %lld", (long long)api.OpenLibrary());
    SetCallbacks(false);
    char* scanners = ScannerList();
    if (scanners != NULL) {
        WriteFile(opt.scannersOut, scanners);
        if (!opt.scannerGiven) {
            const char* id = strstr(scanners, "id='");
            if (id != NULL)
                opt.scanner = atoi(id + 4);
        }
        free(scanners);
    }
    char* layout = Layout(opt.scanner);
    if (layout != NULL) {
        WriteFile(opt.layoutOut, layout);
        if (opt.testName != NULL && !AddNamedTest(layout)) {
            Say("no button named '%s' in the layout", opt.testName);
            free(layout);
            api.CloseLibrary();
            return 2;
        }
        free(layout);
    }

    if (opt.listingThreads > 0)
        ListAtOnce();

    pthread_t interruptWatcher;
    if (opt.interruptCancels) {
        if (pipe(g_interruptPipe) != 0)
            return 2;
        pthread_create(&interruptWatcher, NULL, InterruptWatcher, NULL);
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, NULL);
    }

    pthread_t canceller;
    const bool cancelling = opt.cancelOn != NULL || opt.cancelAfterMs >= 0;
    if (cancelling)
        pthread_create(&canceller, NULL, Canceller, NULL);

    int status = 0;
    int zeros = 0;
    bool closed = false;
    for (int r = 0; r < opt.testCount; ++r) {
        if (opt.nullCallbacksBefore == r + 1) {
            SetCallbacks(true);
            Say("callbacks set to null");
        }
        Say("RunTest(%d, %d, %d)", opt.scanner, opt.brand, opt.tests[r]);
        Say("RunTest returned %lld", (long long)api.RunTest(opt.scanner, opt.brand, opt.tests[r]));
        if (r == 0 && opt.overlap) {
            Say("RunTest(%d, %d, %d)", opt.scanner, opt.brand, opt.tests[r]);
            Say("RunTest returned %lld", (long long)api.RunTest(opt.scanner, opt.brand, opt.tests[r]));
        }
        if (r == 0)
            WantCancel("RunTestReturned");
        if (r == 0 && opt.unloadDuringRun) {
            dlclose(library);
            Say("library unloaded");
            status = WaitForProgressZeros(1) ? 0 : 3;
            Say("done");
            return status;
        }
        if (r == 0 && opt.closeDuringRun) {
            Say("CloseLibrary");
            Say("CloseLibrary returned %lld", (long long)api.CloseLibrary());
            closed = true;
            break;
        }
        const bool waits = !opt.noWait && !opt.noProgress && opt.nullCallbacksBefore != r + 1;
        if (waits && !WaitForProgressZeros(++zeros)) {
            status = 3;
            break;
        }
        if (!waits) {
            pthread_mutex_lock(&g_lock);
            zeros = g_progressZeros;
            pthread_mutex_unlock(&g_lock);
        }
    }

    if (cancelling) {
        pthread_mutex_lock(&g_lock);
        g_ending = true;
        pthread_cond_broadcast(&g_changed);
        pthread_mutex_unlock(&g_lock);
        pthread_join(canceller, NULL);
    }
    if (opt.interruptCancels) {
        signal(SIGINT, SIG_DFL);
        const char byte = 0;
        if (write(g_interruptPipe[1], &byte, 1) < 0) {
        }
        pthread_join(interruptWatcher, NULL);
    }
    if (opt.errorText != NULL && !closed) {
        const unsigned code = (unsigned)strtoul(opt.errorText, NULL, 16);
        const int needed = api.GetErrorMessage(code, NULL, 0);
        Say("GetErrorMessage(0x%08X, NULL, 0) = %d", code, needed);
        char* text = calloc((size_t)needed + 1, 1);
        if (text != NULL) {
            Say("GetErrorMessage(0x%08X, buffer, %d) = %d", code, needed, api.GetErrorMessage(code, text, needed));
            for (char* c = text; *c != '\0'; ++c)
                if (*c == '\n')
                    *c = '|';
            Say("error text: %s", text);
            free(text);
        }
    }
    if (!closed) {
        SayThreads();
        Say("CloseLibrary returned %lld", (long long)api.CloseLibrary());
        SayThreads();
    }
    Say("CloseLibrary returned %lld", (long long)api.CloseLibrary());
    if (opt.countThreads)
        Say("threads after CloseLibrary = %d", ThreadCountSettled(threadsBefore));
    if (opt.holdAfterClose != NULL) {
        Say("holding");
        WaitForFile(opt.holdAfterClose);
    }
    dlclose(library);
    Say("done");
    if (status == 0 && opt.failOnError && g_errors > 0)
        status = 4;
    if (status == 0 && opt.failOnError && g_cancels > 0) {
        Tell("the run was cancelled: the scanner was not calibrated");
        status = 5;
    }
    return status;
}
