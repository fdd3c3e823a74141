/*
 * Walks argv one step per call and hands the program an index into its own option table, an
 * operand, or the end. The parse state lives in the caller's qln_cmdline: index points past the
 * arguments already taken, and letters is non-null only inside a group such as "-cr". Help,
 * version and faults are printed here, and the caller then gets QLN_CMDLINE_EXIT with the status
 * to end with.
 */
#include "cmdline/cmdline.h"

#include <stdarg.h>
#include <string.h>

#include "qln_version.h"

/* Column where the help texts start in the options list. */
enum { kHelpColumn = 28 };

/* Kept apart from the program's table, so an index returned by the parse refers to the program's
   own options alone. */
static const qln_cmdline_option kStandard[] = {
    {"help", 0, NULL, "show this help and exit"},
    {"version", 0, NULL, "show the version and exit"},
};

const char* qln_package_version(void) { return QLN_PACKAGE_VERSION; }

void qln_cmdline_begin(qln_cmdline* cl, const qln_cmdline_program* program, int argc, char** argv) {
    memset(cl, 0, sizeof *cl);
    cl->program = program;
    cl->argc = argc;
    cl->argv = argv;
    /* Starts at 1 because argv[0] is the program's name. */
    cl->index = 1;
    cl->out = stdout;
    cl->err = stderr;
}

static void print_option(const qln_cmdline_option* o, FILE* out) {
    char left[128];
    int n;
    if (o->letter && o->name)
        n = snprintf(left, sizeof left, "  -%c, --%s%s%s", o->letter, o->name, o->value ? "=" : "",
                     o->value ? o->value : "");
    else if (o->letter)
        n = snprintf(left, sizeof left, "  -%c%s%s", o->letter, o->value ? " " : "", o->value ? o->value : "");
    else
        n = snprintf(left, sizeof left, "      --%s%s%s", o->name ? o->name : "", o->value ? "=" : "",
                     o->value ? o->value : "");
    if (n < 0)
        return;
    /* At least two spaces must separate the option from its help: 26 characters still fit on the
       line, 27 push the help to a line of its own. */
    if (n + 2 > kHelpColumn)
        fprintf(out, "%s\n%*s%s\n", left, kHelpColumn, "", o->help ? o->help : "");
    else
        fprintf(out, "%-*s%s\n", kHelpColumn, left, o->help ? o->help : "");
}

/* A text with a line break at its end, whether or not it brings one. */
static void print_block(const char* text, FILE* out) {
    size_t n = strlen(text);
    fputs(text, out);
    if (n == 0 || text[n - 1] != '\n')
        fputc('\n', out);
}

/* Each line of the synopsis becomes one form: "FILE\n--list" prints a "Usage:" line and then an
   "or:" line. */
void qln_cmdline_usage(const qln_cmdline_program* p, FILE* out) {
    const char* synopsis = p->synopsis ? p->synopsis : "[OPTION]...";
    int first = 1;
    for (;;) {
        const char* end = strchr(synopsis, '\n');
        const int len = end ? (int)(end - synopsis) : (int)strlen(synopsis);
        fprintf(out, "%s %s%s%.*s\n", first ? "Usage:" : "  or: ", p->name, len > 0 ? " " : "", len, synopsis);
        first = 0;
        /* A line break at the very end of the synopsis starts no further, empty form. */
        if (!end || end[1] == '\0')
            break;
        synopsis = end + 1;
    }
    if (p->summary)
        print_block(p->summary, out);
    if (p->before_options) {
        fputc('\n', out);
        print_block(p->before_options, out);
    }
    fputs("\nOptions:\n", out);
    for (int i = 0; i < p->option_count; ++i)
        print_option(&p->options[i], out);
    for (size_t i = 0; i < sizeof kStandard / sizeof kStandard[0]; ++i)
        print_option(&kStandard[i], out);
    if (p->after_options) {
        fputc('\n', out);
        print_block(p->after_options, out);
    }
}

void qln_cmdline_version(const qln_cmdline_program* p, FILE* out) {
    fprintf(out, "%s (Qln scanner software) %s\n%s\n", p->name, QLN_PACKAGE_VERSION, QLN_LEGAL_COPYRIGHT);
}

static int vfault(const qln_cmdline_program* p, FILE* err, const char* format, va_list ap) {
    fprintf(err, "%s: ", p->name);
    vfprintf(err, format, ap);
    fputc('\n', err);
    qln_cmdline_usage(p, err);
    return QLN_EXIT_USAGE;
}

int qln_cmdline_fault(const qln_cmdline_program* p, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int rc = vfault(p, stderr, format, ap);
    va_end(ap);
    return rc;
}

static int end_with(qln_cmdline* cl, int status) {
    cl->exit_status = status;
    return QLN_CMDLINE_EXIT;
}

/* A fault of the parse: said on the parse's error stream; ends the parse. */
static int parse_fault(qln_cmdline* cl, const char* format, ...) __attribute__((format(printf, 2, 3)));
static int parse_fault(qln_cmdline* cl, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfault(cl->program, cl->err, format, ap);
    va_end(ap);
    return end_with(cl, QLN_EXIT_USAGE);
}

/* Takes the argument without its two dashes; cl->index already points at the argument after it. */
static int next_long(qln_cmdline* cl, const char* arg) {
    const qln_cmdline_program* p = cl->program;
    const char* eq = strchr(arg, '=');
    const size_t len = eq ? (size_t)(eq - arg) : strlen(arg);
    for (int i = 0; i < p->option_count; ++i) {
        const qln_cmdline_option* o = &p->options[i];
        /* Both length and text must match, so "col" doesn't select "colour", and in
           "resolution=300" just the 10 characters before the sign are compared. */
        if (!o->name || strlen(o->name) != len || strncmp(o->name, arg, len) != 0)
            continue;
        if (!o->value) {
            if (eq)
                return parse_fault(cl, "option '--%s' takes no value", o->name);
            cl->value = NULL;
            return i;
        }
        if (eq) {
            /* May be an empty string, as in "--resolution=", which differs from the NULL of an
               option without a value. */
            cl->value = eq + 1;
            return i;
        }
        if (cl->index >= cl->argc)
            return parse_fault(cl, "option '--%s' needs a value (%s)", o->name, o->value);
        /* Taken as it stands, even when it begins with a dash. */
        cl->value = cl->argv[cl->index++];
        return i;
    }
    /* Reached after the program's table, so an option of the same name there would win. With "="
       it falls through to the unknown option fault. */
    if (len == 4 && strncmp(arg, "help", 4) == 0 && !eq) {
        qln_cmdline_usage(p, cl->out);
        return end_with(cl, 0);
    }
    if (len == 7 && strncmp(arg, "version", 7) == 0 && !eq) {
        qln_cmdline_version(p, cl->out);
        return end_with(cl, 0);
    }
    return parse_fault(cl, "unknown option '--%.*s'", (int)len, arg);
}

/* Takes one letter off the group. For "-cr75" the first call returns 'c' and leaves "r75"; the
   second returns 'r' with the value "75" and ends the group. */
static int next_letter(qln_cmdline* cl) {
    const qln_cmdline_program* p = cl->program;
    const char letter = *cl->letters++;
    for (int i = 0; i < p->option_count; ++i) {
        const qln_cmdline_option* o = &p->options[i];
        /* The letter is never 0 here, because letters is set to NULL as soon as a group is used
           up; long-only options, whose letter is 0, therefore can't match. */
        if (o->letter != letter)
            continue;
        if (!o->value) {
            cl->value = NULL;
        } else if (*cl->letters) {
            cl->value = cl->letters;
        } else if (cl->index < cl->argc) {
            cl->value = cl->argv[cl->index++];
        } else {
            cl->letters = NULL;
            return parse_fault(cl, "option '-%c' needs a value (%s)", letter, o->value);
        }
        /* A value uses up the rest of the group, so the next call must go on with a new argument. */
        if (o->value || !*cl->letters)
            cl->letters = NULL;
        return i;
    }
    cl->letters = NULL;
    return parse_fault(cl, "unknown option '-%c'", letter);
}

int qln_cmdline_next(qln_cmdline* cl) {
    /* An unfinished group comes first, before argv is looked at again. */
    if (cl->letters)
        return next_letter(cl);
    if (cl->index >= cl->argc)
        return QLN_CMDLINE_END;
    const char* arg = cl->argv[cl->index++];
    /* A lone "-" counts as an operand, as does everything after "--". */
    if (cl->operands_only || arg[0] != '-' || arg[1] == '\0') {
        cl->value = arg;
        return QLN_CMDLINE_OPERAND;
    }
    if (arg[1] == '-') {
        if (arg[2] == '\0') {
            cl->operands_only = 1;
            /* Goes one level deep at most, since operands_only now turns whatever follows into an
               operand. */
            return qln_cmdline_next(cl);
        }
        return next_long(cl, arg + 2);
    }
    cl->letters = arg + 1;
    return next_letter(cl);
}

/* One step decides the outcome, so just the first argument is looked at. */
int qln_cmdline_only_standard(const qln_cmdline_program* program, int argc, char** argv) {
    qln_cmdline cl;
    qln_cmdline_begin(&cl, program, argc, argv);
    const int r = qln_cmdline_next(&cl);
    if (r == QLN_CMDLINE_END)
        return -1;
    if (r == QLN_CMDLINE_EXIT)
        return cl.exit_status; /* --help and --version answer whatever follows them */
    if (r == QLN_CMDLINE_OPERAND)
        return qln_cmdline_fault(program, "unexpected argument '%s'", cl.value);
    return qln_cmdline_fault(program, "unexpected option '%s'", argv[cl.index - 1]);
}
