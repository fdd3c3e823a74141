/* A SANE client for the end-to-end tests, linked with libsane (the dll
 * loader finds the backend through SANE_CONFIG_DIR):
 *   list              one line "name|vendor|model|type" per device
 *   open NAME         "open <status>", then closes the handle
 *   open-list NAME    as open, then the list as "list"
 *   synchronize NAME  opens, prints each option as "option <n> <type> <name>|<title>|<desc>",
 *                     presses the "synchronize" button: "synchronize <status>"
 *   walk NAME         sets every writable option to each value its constraint lists (a range:
 *                     its ends) and to one outside it (refused), checks every descriptor after
 *                     each call, then prints the dependent values of an intent, the modes and a
 *                     file medium; "walk <failures>"
 *   feed NAME PREFIX N   sets "document-handling-select" to 1 (the feeder; "select <status>"), a grey
 *                     window of 1 x 0.5 inch at 100 dpi, then starts N frames: "start <status>" each,
 *                     and for a good one "page <k> <pixels> <lines> <bytes>" with its bytes in PREFIX<k>
 *   scan NAME PREFIX   one colour frame of 4 x 2 inch at 150 dpi, printed and stored as by feed
 * The exit code is 0 when every call answered as a client expects. */
#include <sane/sane.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Used by the helpers below and set only by walk, feed and scan; the open and synchronize commands
   keep a local handle and must not call these helpers. */
static SANE_Handle g_handle;
/* Helpers count a failure and carry on, so one run reports as much as it can. main prints the
   total and turns any nonzero count into exit code 1. */
static int g_failures;

/* Option 0 of a SANE device holds the number of options, itself included. A failed read gives 0,
   which makes loops that start at 1 do nothing. */
static SANE_Int OptionCount(void) {
  SANE_Int count = 0;
  if (sane_control_option(g_handle, 0, SANE_ACTION_GET_VALUE, &count, NULL) != SANE_STATUS_GOOD) return 0;
  return count;
}

/* Searches by name on each call instead of keeping indexes, and passes over options without a
   name. Answers -1 when nothing matches. */
static SANE_Int Find(const char* name) {
  const SANE_Int count = OptionCount();
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(g_handle, i);
    if (d != NULL && d->name != NULL && strcmp(d->name, name) == 0) return i;
  }
  return -1;
}

static SANE_Word Word(const char* name) {
  /* This value stays in the printed output if the option is missing or can't be read, and the
     failure is counted as well. */
  SANE_Word w = -12345;
  const SANE_Int i = Find(name);
  if (i < 0 || sane_control_option(g_handle, i, SANE_ACTION_GET_VALUE, &w, NULL) != SANE_STATUS_GOOD) ++g_failures;
  return w;
}

static const char* Text(const char* name) {
  /* One buffer serves all calls, so a result lasts only until the next call. Two Text calls in one
     printf would print the same string twice. */
  static char text[256];
  const SANE_Int i = Find(name);
  const SANE_Option_Descriptor* d = i < 0 ? NULL : sane_get_option_descriptor(g_handle, i);
  text[0] = 0;
  /* The size is checked before the read because the backend may fill as many bytes as the
     descriptor states. On failure the text stays empty. */
  if (d == NULL || d->size > (SANE_Int)sizeof text ||
      sane_control_option(g_handle, i, SANE_ACTION_GET_VALUE, text, NULL) != SANE_STATUS_GOOD)
    ++g_failures;
  return text;
}

static SANE_Status Set(const char* name, void* value) {
  const SANE_Int i = Find(name);
  /* A missing option looks the same to the caller as a refused value. */
  if (i < 0) return SANE_STATUS_INVAL;
  return sane_control_option(g_handle, i, SANE_ACTION_SET_VALUE, value, NULL);
}

/* Every value inside its constraint, every position below its extent. */
static void CheckDescriptors(const char* after) {
  /* Count, descriptors and values are all read anew, since setting one option can change the
     constraints, activity or values of others. */
  const SANE_Int count = OptionCount();
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(g_handle, i);
    if (d == NULL) {
      ++g_failures;
      continue;
    }
    /* An inactive option has no value to read, so it is passed over, as are types other than INT. */
    if (d->type != SANE_TYPE_INT || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
    SANE_Word w = 0;
    if (sane_control_option(g_handle, i, SANE_ACTION_GET_VALUE, &w, NULL) != SANE_STATUS_GOOD) ++g_failures;
    /* An option without a range or word list passes as it is. */
    int ok = 1;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE)
      ok = w >= d->constraint.range->min && w <= d->constraint.range->max;
    else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      ok = 0;
      /* Element 0 of a word list is the number of entries, not a value: for {3, 75, 150, 300} the
         loop compares w with elements 1 to 3. */
      for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k) ok |= d->constraint.word_list[k] == w;
    }
    if (!ok) {
      printf("outside %s = %d after %s\n", d->name, (int)w, after);
      ++g_failures;
    }
  }
}

static void Walk(void) {
  const SANE_Int count = OptionCount();
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(g_handle, i);
    /* Buttons are left out because setting one starts an action instead of storing a value. */
    if (d == NULL || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type == SANE_TYPE_BUTTON) continue;
    char name[64];
    /* Messages use this copy, so they don't depend on the descriptor's string after a set has
       reloaded the options. */
    snprintf(name, sizeof name, "%s", d->name);
    SANE_Word values[64];
    int n = 0;
    /* Stays in force for word lists and for options without a constraint; the latter get no valid
       values to try, only this one. */
    SANE_Word outside = INT_MIN;
    if (d->type == SANE_TYPE_BOOL) {
      values[n++] = SANE_TRUE;
      values[n++] = SANE_FALSE;
      outside = 2;
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      /* The maximum goes first so that the option is left at its minimum. A range of 0 to 100 is
         tried with 100 and 0, then with 101 as the outside value. */
      values[n++] = d->constraint.range->max;
      values[n++] = d->constraint.range->min;
      outside = d->constraint.range->max + 1;
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      for (SANE_Int k = 1; k <= d->constraint.word_list[0] && n < 64; ++k) values[n++] = d->constraint.word_list[k];
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      const SANE_String_Const* list = d->constraint.string_list;
      /* The strings are copied before the first set, because a set may rebuild the list they come
         from and takes a writable buffer. */
      char copies[16][64];
      int m = 0;
      for (; list[m] != NULL && m < 16; ++m) snprintf(copies[m], sizeof copies[m], "%s", list[m]);
      for (int k = 0; k < m; ++k) {
        if (sane_control_option(g_handle, i, SANE_ACTION_SET_VALUE, copies[k], NULL) != SANE_STATUS_GOOD) {
          printf("refused %s = %s\n", name, copies[k]);
          ++g_failures;
        }
        CheckDescriptors(name);
      }
      char wrong[] = "no-such-value";
      if (sane_control_option(g_handle, i, SANE_ACTION_SET_VALUE, wrong, NULL) != SANE_STATUS_INVAL) ++g_failures;
      /* Strings are finished here; the code below passes a single SANE_Word, which doesn't fit
         them. */
      continue;
    }
    for (int k = 0; k < n; ++k) {
      /* The backend may write the value it really took back into the buffer, so a copy is passed
         and values[k] keeps what was asked for the message. */
      SANE_Word w = values[k];
      const SANE_Status status = sane_control_option(g_handle, i, SANE_ACTION_SET_VALUE, &w, NULL);
      if (status != SANE_STATUS_GOOD) {
        printf("refused %s = %d (%d)\n", name, (int)values[k], (int)status);
        ++g_failures;
      }
      CheckDescriptors(name);
    }
    /* A geometry view or extent is clamped into its range, every other value refused. */
    SANE_Word w = outside;
    const SANE_Status status = sane_control_option(g_handle, i, SANE_ACTION_SET_VALUE, &w, NULL);
    /* The pixel unit is what marks the geometry options. For them an outside value has to answer
       GOOD, and for the rest INVAL. */
    const int clamped = d->unit == SANE_UNIT_PIXEL;
    if (clamped ? status != SANE_STATUS_GOOD : status != SANE_STATUS_INVAL) {
      printf("outside value of %s answered %d\n", name, (int)status);
      ++g_failures;
    }
    CheckDescriptors(name);
  }
  SANE_Word intent = 0x10004;
  if (Set("current-intent", &intent) != SANE_STATUS_GOOD) ++g_failures;
  /* The intent is set first, so these lines show the values the backend derived from it, not those
     the walk left behind. */
  printf("intent %d mode %s bits-per-pixel %d resolution %d y-resolution %d\n", (int)Word("current-intent"),
         Text("mode"), (int)Word("bits-per-pixel"), (int)Word("resolution"), (int)Word("y-resolution"));
  printf("extents %d %d lines %d %d\n", (int)Word("horizontal-extent"), (int)Word("pixels-per-line"),
         (int)Word("vertical-extent"), (int)Word("number-of-lines"));
  const char* modes[] = {"Color", "Lineart", "Gray"};
  for (int k = 0; k < 3; ++k) {
    char mode[16];
    snprintf(mode, sizeof mode, "%s", modes[k]);
    /* A mode the scanner doesn't offer is skipped and not counted, so the output lists just the
       modes that were accepted. */
    if (Set("mode", mode) != SANE_STATUS_GOOD) continue;
    printf("mode %s bits-per-pixel %d channels-per-pixel %d bits-per-channel %d\n", Text("mode"),
           (int)Word("bits-per-pixel"), (int)Word("channels-per-pixel"), (int)Word("bits-per-channel"));
  }
  char file[] = "file";
  if (Set("media-type", file) != SANE_STATUS_GOOD) ++g_failures;
  /* Looked up after the medium is set, so that the range printed is the one for a file. If the
     option is missing, Find gives -1 and the null check covers the descriptor. */
  const SANE_Option_Descriptor* pages = sane_get_option_descriptor(g_handle, Find("pages"));
  if (pages != NULL && pages->constraint_type == SANE_CONSTRAINT_RANGE)
    printf("media-type %s pages %d %d..%d\n", Text("media-type"), (int)Word("pages"), (int)pages->constraint.range->min,
           (int)pages->constraint.range->max);
  printf("format %s\n", Text("image-format"));
}

/* Starts frame after frame without a cancel in between, which is how SANE takes successive pages
   from a feeder. The single cancel after the loop ends the whole batch. */
static void Frames(const char* prefix, int starts) {
  int pages = 0;
  for (int i = 0; i < starts; ++i) {
    const SANE_Status status = sane_start(g_handle);
    printf("start %d\n", (int)status);
    /* A failed start doesn't end the loop: its status is printed and the next start is still
       tried, so a test can see what follows an empty feeder. */
    if (status != SANE_STATUS_GOOD) continue;
    SANE_Parameters p;
    if (sane_get_parameters(g_handle, &p) != SANE_STATUS_GOOD) ++g_failures;
    char path[PATH_MAX];
    /* The number grows only for good starts, so files are numbered from 1 without gaps: prefix
       "out" gives out1, out2. */
    snprintf(path, sizeof path, "%s%d", prefix, ++pages);
    FILE* f = fopen(path, "wb");
    long bytes = 0;
    SANE_Byte buf[4096];
    SANE_Int got = 0;
    SANE_Status r;
    /* A good read may bring fewer bytes than the buffer holds, so got, not the buffer size, is
       what gets written and added up. */
    while ((r = sane_read(g_handle, buf, (SANE_Int)sizeof buf, &got)) == SANE_STATUS_GOOD) {
      if (f != NULL) fwrite(buf, 1, (size_t)got, f);
      bytes += got;
    }
    if (f != NULL) fclose(f);
    /* EOF is the only proper end of a frame; a jam, cancel or I/O error here counts as a failure,
       though the page line is still printed. */
    if (r != SANE_STATUS_EOF) ++g_failures;
    printf("page %d %d %d %ld\n", pages, (int)p.pixels_per_line, (int)p.lines, bytes);
  }
  sane_cancel(g_handle);
}

static void Feed(const char* prefix, int starts) {
  SANE_Int one = 1;
  /* The status is printed but not counted, which leaves it to the test to decide whether a refusal
     is right for its scanner. */
  printf("select %d\n", (int)Set("document-handling-select", &one));
  char gray[] = "Gray";
  /* The corners are in pixels at the chosen resolution: 1 inch at 100 dpi is 100, and 0.5 inch is
     50. */
  SANE_Word dpi = 100, right = 100, bottom = 50;
  if (Set("mode", gray) != SANE_STATUS_GOOD || Set("resolution", &dpi) != SANE_STATUS_GOOD ||
      Set("y-resolution", &dpi) != SANE_STATUS_GOOD)
    ++g_failures;
  /* Set after the resolution, because a pixel position means a different length once the dpi
     changes. The page line shows the size that resulted. */
  Set("br-x", &right);
  Set("br-y", &bottom);
  Frames(prefix, starts);
}

static void ScanColour(const char* prefix) {
  char colour[] = "Color";
  /* 4 inches at 150 dpi are 600 pixels and 2 inches are 300 lines. */
  SANE_Word dpi = 150, right = 600, bottom = 300;
  if (Set("mode", colour) != SANE_STATUS_GOOD || Set("resolution", &dpi) != SANE_STATUS_GOOD ||
      Set("y-resolution", &dpi) != SANE_STATUS_GOOD)
    ++g_failures;
  Set("br-x", &right);
  Set("br-y", &bottom);
  Frames(prefix, 1);
}

int main(int argc, char** argv) {
  SANE_Int version = 0;
  /* Exit code 2 means no command ran: SANE didn't start, or the arguments fit no command. Code 1
     means that a call answered wrongly. */
  if (argc < 2 || sane_init(&version, NULL) != SANE_STATUS_GOOD) return 2;
  int rc = 0;
  if (strcmp(argv[1], "list") == 0) {
    const SANE_Device** devices = NULL;
    if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD) rc = 1;
    /* The rc test comes first so that the list isn't touched when sane_get_devices failed. */
    for (int i = 0; rc == 0 && devices[i] != NULL; ++i)
      printf("%s|%s|%s|%s\n", devices[i]->name, devices[i]->vendor, devices[i]->model, devices[i]->type);
  } else if ((strcmp(argv[1], "open") == 0 || strcmp(argv[1], "open-list") == 0) && argc > 2) {
    SANE_Handle handle = NULL;
    const SANE_Status status = sane_open(argv[2], &handle);
    printf("open %d\n", (int)status);
    /* Flushed so that the status reaches the test even if closing or listing ends the process. */
    fflush(stdout);
    if (status == SANE_STATUS_GOOD) sane_close(handle);
    const SANE_Device** devices = NULL;
    /* The list is asked for after the handle is closed and whatever the open answered; its failure
       prints nothing and leaves the exit code at 0. */
    if (strcmp(argv[1], "open-list") == 0 && sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD)
      for (int i = 0; devices[i] != NULL; ++i)
        printf("%s|%s|%s|%s\n", devices[i]->name, devices[i]->vendor, devices[i]->model, devices[i]->type);
  } else if (strcmp(argv[1], "synchronize") == 0 && argc > 2) {
    SANE_Handle handle = NULL;
    SANE_Status status = sane_open(argv[2], &handle);
    if (status != SANE_STATUS_GOOD) {
      printf("open %d\n", (int)status);
      rc = 1;
    } else {
      SANE_Int count = 0;
      if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, NULL) != SANE_STATUS_GOOD) rc = 1;
      SANE_Int button = -1;
      /* Starts at 0, unlike the other loops, so the option holding the count is printed too. */
      for (SANE_Int i = 0; rc == 0 && i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (d == NULL) {
          rc = 1;
          break;
        }
        printf("option %d %d %s|%s|%s\n", (int)i, (int)d->type, d->name ? d->name : "", d->title ? d->title : "",
               d->desc ? d->desc : "");
        if (d->type == SANE_TYPE_BUTTON && d->name && strcmp(d->name, "synchronize") == 0) button = i;
      }
      /* Valid indexes end at count - 1, so the index just past them must have no descriptor. */
      if (sane_get_option_descriptor(handle, count) != NULL) rc = 1;
      if (button >= 0) {
        SANE_Int info = -1;
        /* A button carries no value, hence the NULL. Its status is only printed and doesn't change
           the exit code. */
        status = sane_control_option(handle, button, SANE_ACTION_SET_VALUE, NULL, &info);
        printf("synchronize %d\n", (int)status);
      }
      sane_close(handle);
    }
  } else if (strcmp(argv[1], "walk") == 0 && argc > 2) {
    const SANE_Status status = sane_open(argv[2], &g_handle);
    if (status != SANE_STATUS_GOOD) {
      printf("open %d\n", (int)status);
      rc = 1;
    } else {
      Walk();
      printf("walk %d\n", g_failures);
      rc = g_failures != 0;
      sane_close(g_handle);
    }
  } else if ((strcmp(argv[1], "feed") == 0 && argc > 4) || (strcmp(argv[1], "scan") == 0 && argc > 3)) {
    const SANE_Status status = sane_open(argv[2], &g_handle);
    if (status != SANE_STATUS_GOOD) {
      printf("open %d\n", (int)status);
      rc = 1;
    } else {
      /* Only "feed" and "scan" reach this branch, so the first letter is enough to tell them
         apart. */
      if (argv[1][0] == 'f')
        Feed(argv[3], atoi(argv[4]));
      else
        ScanColour(argv[3]);
      printf("%s %d\n", argv[1], g_failures);
      rc = g_failures != 0;
      sane_close(g_handle);
    }
  } else {
    rc = 2;
  }
  /* Each command comes through here with its handle already closed, so SANE is shut down once
     whatever rc is. */
  sane_exit();
  return rc;
}
