/* The command line of every program of the package: one parser of options in
 * the GNU form (-c, -r 150, -r150, -cr 150, --colour, --resolution 150,
 * --resolution=150, "--" ends the options), the usage text, --help and
 * --version, and the exit status of a usage fault.
 *
 *   --help     the usage on standard output, exit status 0
 *   --version  "<program> (<package>) <version>" on standard output, status 0
 *   an unknown option, a missing or unwanted value, a bad operand
 *              "<program>: <what>" and the usage on standard error, status 2
 *
 * The usage is laid out the way help2man reads it, so the manual pages are
 * made from it. Plain C, for the C programs and the C++ ones alike. */
#ifndef QLN_CMDLINE_H
#define QLN_CMDLINE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exit status of a command line that cannot be carried out as written. */
#define QLN_EXIT_USAGE 2

typedef struct qln_cmdline_option {
    const char* name;  /* long name without the dashes ("colour"), or NULL */
    char letter;       /* short letter ('c'), or 0 */
    const char* value; /* name of the option's value ("DPI"), or NULL: no value */
    const char* help;  /* what the option does, one line */
} qln_cmdline_option;

typedef struct qln_cmdline_program {
    const char* name;           /* the program's file name */
    const char* synopsis;       /* what follows the name in "Usage:"; several forms separated by '\n' */
    const char* summary;        /* what the program does: the paragraph under the usage line */
    const char* before_options; /* more of the usage before "Options:", or NULL */
    const char* after_options;  /* more of the usage after the options, or NULL */
    const qln_cmdline_option* options; /* the program's own options (not --help, --version) */
    int option_count;
} qln_cmdline_program;

/* What qln_cmdline_next gives besides the index of an option of the table. */
enum {
    QLN_CMDLINE_END = -1,     /* no more arguments */
    QLN_CMDLINE_OPERAND = -2, /* an argument that is not an option: `value` */
    QLN_CMDLINE_EXIT = -3     /* --help, --version or a usage fault: end with `exit_status` */
};

typedef struct qln_cmdline {
    const qln_cmdline_program* program;
    int argc;
    char** argv;
    int index;           /* the next argument */
    const char* letters; /* the rest of a group of short options ("-cr") */
    int operands_only;   /* after "--" */
    const char* value;   /* the option's value or the operand */
    int exit_status;     /* with QLN_CMDLINE_EXIT */
    FILE* out;           /* where --help and --version answer (stdout) */
    FILE* err;           /* where faults go (stderr) */
} qln_cmdline;

/* The version of the package the program belongs to ("0.1.0"). */
const char* qln_package_version(void);

void qln_cmdline_begin(qln_cmdline* cl, const qln_cmdline_program* program, int argc, char** argv);

/* The next argument: the index of an option in the program's table (its value
 * in cl->value when it takes one), QLN_CMDLINE_OPERAND, QLN_CMDLINE_END, or
 * QLN_CMDLINE_EXIT once --help or --version has been answered or a fault has
 * been reported. */
int qln_cmdline_next(qln_cmdline* cl);

/* The whole usage text to `out`. */
void qln_cmdline_usage(const qln_cmdline_program* program, FILE* out);
/* The version line (and the package's line) to `out`. */
void qln_cmdline_version(const qln_cmdline_program* program, FILE* out);

/* A usage fault found by the program itself: "<program>: <message>" and the
 * usage on standard error; returns QLN_EXIT_USAGE. */
int qln_cmdline_fault(const qln_cmdline_program* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/* The whole command line answered by the standard options alone: returns -1
 * when the program goes on (no argument given), else the exit status after
 * --help, --version or a fault (any other argument). For programs that take
 * no argument of their own. */
int qln_cmdline_only_standard(const qln_cmdline_program* program, int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif
