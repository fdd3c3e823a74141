/* A host of libFidelloWorker.so, written as an outside station program would
 * be: it loads the worker from its own folder, binds Start_CSharp and
 * GetErrorMessage by name, and runs one calibration program a number of times
 * in a row. Every callback of a run is printed as one line, in the order the
 * worker makes them:
 *
 *   run N: Start_CSharp
 *   run N: onProgress(SECONDS)
 *   run N: onWarmUp(SECONDS)
 *   run N: onQuestion(KIND) answered true|false
 *   run N: onText("NAME") answered "ANSWER"|null
 *   run N: onTaskError
 *   run N: onResult(CODE) 0xHEX TEXT
 *   run N: ended                  (or "refused")
 *
 *   qln-worker-host --program FILE [options]
 *     --program FILE        the calibration program (an ini file, kind 0)
 *     --runs N              how often the program is run (default 1)
 *     --scanner ID          scanner id; 0 or less: the first one found (default 0)
 *     --log-folder DIR      the runs' log folder (default: the program's LogPath)
 *     --question yes|no     answer to a task's sheet question (default yes)
 *     --worker FILE         the worker library: an absolute path, or a file
 *                           name taken in this program's folder (default:
 *                           libFidelloWorker.so beside this program)
 *     --wait-limit-ms MS    longest wait for a run's end (default 600000)
 *     --keep-loaded FILE    keeps the library FILE (an absolute path or a file
 *                           name beside this program) mapped
 *                           to the end, so that a leak checker at the exit
 *                           still sees what it holds
 *     --text-prompt FILE    the program that asks the operator a text question
 *                           (an absolute path or a file name beside this
 *                           program; qln-it8-prompt for a missing IT8
 *                           reference file): run with the question's text as
 *                           its one argument, its first line of output is the
 *                           answer, no output or a failure is none
 * A library is loaded, and the prompt program run, only where nobody but root
 * and the running user can have put it (platform/module_load.h); a refused
 * one is named with the reason ("...: its folder /x is writable by others")
 * and nothing of it runs.
 * Exit status: 0 every run ended (or was refused), 2 bad usage or library, 3 a
 * wait ran out.
 *
 * The text question (a missing reference file) is put to the prompt program;
 * without one it is answered with null, which cancels the run. The worker
 * copies an answer at once: it stays the host's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "platform/module_load.h"
#include "run/FidelloWorkerHost.h"

static struct {
    void (*Start_CSharp)(const StartParamsFlat*);
    int32_t (*GetErrorMessage)(uint32_t, char*, int32_t);
} api;

static struct {
    const char* program;
    int runs;
    int32_t scanner;
    const char* logFolder;
    bool answer;
    const char* worker;
    long waitLimitMs;
    const char* keepLoaded;
    char textPrompt[PATH_MAX];
} options = {NULL, 1, 0, "", true, NULL, 600000, NULL, ""};

/* One run's state, shared by the worker's two threads and the main thread. */
typedef struct Run {
    int number;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int progressCount;
    bool ended;
    bool refused;
    /* The prompt program's last answer: the worker copies it when it gets it. */
    char textAnswer[4096];
} Run;

static void Print(Run* run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    /* The lock keeps the lines of the two threads whole and in call order. */
    static pthread_mutex_t out = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&out);
    printf("run %d: ", run->number);
    vprintf(format, args);
    putchar('\n');
    fflush(stdout);
    pthread_mutex_unlock(&out);
    va_end(args);
}

static void OnResult(void* user, int32_t code) {
    Run* run = (Run*)user;
    char text[1024] = "";
    const int32_t needed = api.GetErrorMessage((uint32_t)code, NULL, 0);
    if (needed > 0 && needed <= (int32_t)sizeof text)
        api.GetErrorMessage((uint32_t)code, text, (int32_t)sizeof text);
    /* A text of several lines stays on the callback's one line. */
    for (char* c = text; *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n')
            *c = ' ';
    Print(run, "onResult(%d) 0x%08X %s", (int)code, (unsigned)code, text);
    pthread_mutex_lock(&run->lock);
    /* A refused start makes no other call. */
    if (code == -1 && run->progressCount == 0) {
        run->refused = true;
        pthread_cond_broadcast(&run->changed);
    }
    pthread_mutex_unlock(&run->lock);
}

static void OnProgress(void* user, int32_t value) {
    Run* run = (Run*)user;
    Print(run, "onProgress(%d)", (int)value);
    pthread_mutex_lock(&run->lock);
    ++run->progressCount;
    if (value == 0) {
        run->ended = true;
        pthread_cond_broadcast(&run->changed);
    }
    pthread_mutex_unlock(&run->lock);
}

static bool OnQuestion(void* user, int32_t kind) {
    Run* run = (Run*)user;
    Print(run, "onQuestion(%d) answered %s", (int)kind, options.answer ? "true" : "false");
    return options.answer;
}

/* Runs the prompt program with `text` as its one argument and reads its
 * first line of output into `answer`; false when it could not run, failed,
 * or answered nothing. The question comes from the sheet's bar code: it is an
 * argument of its own, never a part of a command line. */
static bool AskPrompt(const char* text, char* answer, size_t size) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char* const argv[] = {options.textPrompt, (char*)text, NULL};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, options.textPrompt, &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        fprintf(stderr, "qln-worker-host: %s: %s\n", options.textPrompt, strerror(spawned));
        return false;
    }
    /* Everything is read, so a long answer never blocks the prompt; only the
     * first line counts. */
    size_t used = 0;
    bool lineEnded = false;
    char chunk[512];
    for (;;) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !lineEnded; ++i) {
            if (chunk[i] == '\n' || chunk[i] == '\r')
                lineEnded = true;
            else if (used + 1 < size)
                answer[used++] = chunk[i];
        }
    }
    close(fds[0]);
    answer[used] = '\0';
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && used > 0;
}

static const char* OnText(void* user, const char* text) {
    Run* run = (Run*)user;
    const char* question = text != NULL ? text : "";
    if (options.textPrompt[0] != '\0' && AskPrompt(question, run->textAnswer, sizeof run->textAnswer)) {
        Print(run, "onText(\"%s\") answered \"%s\"", question, run->textAnswer);
        return run->textAnswer;
    }
    Print(run, "onText(\"%s\") answered null", question);
    return NULL;
}

static void OnWarmUp(void* user, int32_t seconds) { Print((Run*)user, "onWarmUp(%d)", (int)seconds); }

static void OnTaskError(void* user) { Print((Run*)user, "onTaskError"); }

static void Copy(char* target, size_t size, const char* text) {
    strncpy(target, text != NULL ? text : "", size - 1);
    target[size - 1] = '\0';
}

static bool Fits(const char* text, size_t size) { return text != NULL && strlen(text) < size; }

static struct timespec Deadline(long ms) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += (ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
    return at;
}

/* Waits until the run has ended or was refused; false when the limit ran out. */
static bool WaitForEnd(Run* run, long limitMs) {
    const struct timespec until = Deadline(limitMs);
    bool done = true;
    pthread_mutex_lock(&run->lock);
    while (!run->ended && !run->refused)
        if (pthread_cond_timedwait(&run->changed, &run->lock, &until) == ETIMEDOUT) {
            done = run->ended || run->refused;
            break;
        }
    pthread_mutex_unlock(&run->lock);
    return done;
}

static void InitRun(Run* run, int number) {
    memset(run, 0, sizeof *run);
    run->number = number;
    pthread_mutex_init(&run->lock, NULL);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&run->changed, &attributes);
    pthread_condattr_destroy(&attributes);
}

static void StartRun(Run* run) {
    StartParamsFlat block;
    memset(&block, 0, sizeof block);
    Copy(block.program, sizeof block.program, options.program);
    Copy(block.logFolder, sizeof block.logFolder, options.logFolder);
    block.scannerId = options.scanner;
    block.onResult = OnResult;
    block.onProgress = OnProgress;
    block.onQuestion = OnQuestion;
    block.onText = OnText;
    block.onWarmUp = OnWarmUp;
    block.onTaskError = OnTaskError;
    block.user = run;
    block.kind = 0;
    block.reserveScanner = 1;
    block.keepLogFolder = 1;
    Print(run, "Start_CSharp");
    api.Start_CSharp(&block);
}

/* One run to its end. The worker clears its busy flag just after the last
 * callback of a run, so a start at once after that callback may still be
 * refused: such a start is made again after a short pause. */
static void RunOnce(int number) {
    enum { kStartTries = 50, kStartPauseMs = 100 };
    for (int attempt = 1;; ++attempt) {
        Run run;
        InitRun(&run, number);
        StartRun(&run);
        if (!WaitForEnd(&run, options.waitLimitMs)) {
            /* The worker still holds the run's state: end the process here. */
            fprintf(stderr, "qln-worker-host: run %d did not end within %ld ms\n", number, options.waitLimitMs);
            fflush(stdout);
            _exit(3);
        }
        const bool again = run.refused && attempt < kStartTries;
        Print(&run, !run.refused ? "ended" : again ? "refused, started again" : "refused");
        pthread_cond_destroy(&run.changed);
        pthread_mutex_destroy(&run.lock);
        if (!again)
            return;
        const struct timespec pause = {0, kStartPauseMs * 1000000L};
        nanosleep(&pause, NULL);
    }
}

static int Usage(const char* problem) {
    fprintf(stderr, "qln-worker-host: %s\nusage: qln-worker-host --program FILE [--runs N] [--scanner ID] "
                    "[--log-folder DIR] [--question yes|no] [--worker FILE] "
                    "[--wait-limit-ms MS] [--keep-loaded FILE] [--text-prompt FILE]\n",
            problem);
    return 2;
}

static bool ParseLong(const char* text, long low, long high, long* value) {
    char* end = NULL;
    errno = 0;
    const long parsed = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

static int ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (i + 1 >= argc)
            return Usage("an option without its value");
        const char* value = argv[++i];
        long number = 0;
        if (strcmp(name, "--program") == 0) {
            options.program = value;
        } else if (strcmp(name, "--log-folder") == 0) {
            options.logFolder = value;
        } else if (strcmp(name, "--worker") == 0) {
            options.worker = value;
        } else if (strcmp(name, "--keep-loaded") == 0) {
            options.keepLoaded = value;
        } else if (strcmp(name, "--text-prompt") == 0) {
            if (qln_ModulePathOfOption(value, options.textPrompt, sizeof options.textPrompt) != 0)
                return Usage("--text-prompt takes an absolute path or a file name of this program's folder");
        } else if (strcmp(name, "--runs") == 0) {
            if (!ParseLong(value, 1, 1000, &number))
                return Usage("--runs takes 1 to 1000");
            options.runs = (int)number;
        } else if (strcmp(name, "--scanner") == 0) {
            if (!ParseLong(value, INT32_MIN, INT32_MAX, &number))
                return Usage("--scanner takes a number");
            options.scanner = (int32_t)number;
        } else if (strcmp(name, "--wait-limit-ms") == 0) {
            if (!ParseLong(value, 1, LONG_MAX / 2, &number))
                return Usage("--wait-limit-ms takes a positive number");
            options.waitLimitMs = number;
        } else if (strcmp(name, "--question") == 0) {
            if (strcmp(value, "yes") != 0 && strcmp(value, "no") != 0)
                return Usage("--question takes yes or no");
            options.answer = strcmp(value, "yes") == 0;
        } else {
            return Usage("an unknown option");
        }
    }
    if (options.program == NULL)
        return Usage("--program is needed");
    /* The flat block holds 399 characters and a zero. */
    if (!Fits(options.program, sizeof((StartParamsFlat*)0)->program) ||
        !Fits(options.logFolder, sizeof((StartParamsFlat*)0)->logFolder))
        return Usage("a path longer than the start block holds");
    return 0;
}

/* A library named by an option (or the worker's default name): an absolute
 * path, or a file name in this program's folder, as a station installs them;
 * never through the loader's search path. Refused or not loadable: null and
 * the reason on the standard error. */
static void* LoadLibrary(const char* name, int flags) {
    char path[PATH_MAX];
    if (qln_ModulePathOfOption(name, path, sizeof path) != 0) {
        fprintf(stderr, "qln-worker-host: %s: a library is named by an absolute path or a file name of this "
                        "program's folder\n", name);
        return NULL;
    }
    char error[1024];
    void* library = qln_LoadTrustedModule(path, flags, 1, error, sizeof error);
    if (library == NULL)
        fprintf(stderr, "qln-worker-host: %s\n", error);
    return library;
}

int main(int argc, char** argv) {
    const int parsed = ParseOptions(argc, argv);
    if (parsed != 0)
        return parsed;
    if (options.textPrompt[0] != '\0') {
        char error[1024];
        if (qln_TrustedFileRefusal(options.textPrompt, error, sizeof error) != 0) {
            fprintf(stderr, "qln-worker-host: %s\n", error);
            return 2;
        }
    }
    if (options.keepLoaded != NULL && LoadLibrary(options.keepLoaded, RTLD_NOW) == NULL) {
        fprintf(stderr, "qln-worker-host: %s did not load\n", options.keepLoaded);
        return 2;
    }
    void* worker = LoadLibrary(options.worker != NULL ? options.worker : "libFidelloWorker.so", RTLD_NOW);
    if (worker == NULL) {
        fprintf(stderr, "qln-worker-host: the worker library did not load\n");
        return 2;
    }
    *(void**)&api.Start_CSharp = dlsym(worker, "Start_CSharp");
    *(void**)&api.GetErrorMessage = dlsym(worker, "GetErrorMessage");
    if (api.Start_CSharp == NULL || api.GetErrorMessage == NULL) {
        fprintf(stderr, "qln-worker-host: the worker library lacks an export\n");
        return 2;
    }
    for (int number = 1; number <= options.runs; ++number)
        RunOnce(number);
    printf("done\n");
    fflush(stdout);
    /* The worker stays loaded: its threads have ended with the runs, and the
     * scanner library it uses is not made to be unloaded under a process. */
    return 0;
}
