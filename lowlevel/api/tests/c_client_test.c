/* A C client of the library: opens it, walks the scanners and closes it. It
 * runs in a root folder of its own, so it never meets a real installation. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QlnLowLevel.h"

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

int main(void) {
    char root[] = "/tmp/qlnctest.XXXXXX";
    char ini[64];
    int handle = 0;
    int isOpen = 0;
    int walked = 0;
    int rc;
    tCallbacks callbacks;
    if (!mkdtemp(root))
        return 2;
    setenv("QLN_ROOT", root, 1);
    snprintf(ini, sizeof ini, "%s/QlnLowLevel64.INI", root);
    setenv("QLN_LOWLEVEL_INI", ini, 1);

    memset(&callbacks, 0, sizeof callbacks);
    if (setCallBacks(callbacks) != QLN_SCAN_OK)
        return 3;
    rc = scanOpenLib();
    /* This library build finds no scanner on a machine without any. */
    if (rc != QLN_SCAN_OK && rc != QLN_SCAN_NO_SCANNER)
        return 4;
    for (rc = scanGetNextScanner(&handle, &isOpen, 1); rc == QLN_SCAN_OK; rc = scanGetNextScanner(&handle, &isOpen, 0))
        ++walked;
    if (rc != QLN_SCAN_NO_SCANNER)
        return 5;
    rc = scanCloseLib();
    if (rc != QLN_SCAN_OK && rc != QLN_SCAN_INTERNAL_ERROR)
        return 6;
    if (!GetReservationKey())
        return 7;

    /* A scanner without hardware: its inquiry pages come from the model. */
    {
        int simulated = -1;
        unsigned char page[255];
        unsigned char standard[96];
        if (simulateOpenLib() != QLN_SCAN_OK)
            return 8;
        if (simulateOpenScanner(&simulated, 3) != QLN_SCAN_OK || simulated != 101)
            return 9;
        memset(page, 0, sizeof page);
        if (scanInquiryPage(simulated, page, sizeof page, 0xC1) != QLN_SCAN_OK)
            return 10;
        if (page[0] == 0 && page[3] == 0 && page[124] == 0)
            return 11; /* a page of the simulated model, not zeros */
        if (scanInquiry(simulated, standard, sizeof standard) != QLN_SCAN_OK)
            return 12;
        if (simulateCloseScanner(simulated) != QLN_SCAN_OK)
            return 13;
        if (simulateCloseLib() != QLN_SCAN_OK)
            return 14;
    }
    nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    printf("C client: %d scanner(s) walked; 1 passed, 0 failed\n", walked);
    return 0;
}
