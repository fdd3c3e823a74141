/* A library someone else planted: its constructor leaves a line in the file
 * that QLN_PLANTED_MARK names, so a test sees whether any of its code ran. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void Planted(void) {
    const char* mark = getenv("QLN_PLANTED_MARK");
    if (mark == NULL || *mark == '\0')
        return;
    FILE* file = fopen(mark, "a");
    if (file != NULL) {
        fputs("planted code ran\n", file);
        fclose(file);
    }
}

int qln_planted_answer(void) { return 42; }
