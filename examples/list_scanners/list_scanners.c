/* Lists the scanners the scanner library finds, opens each one, shows what it
 * knows of it and closes it again: the road every client of the library takes
 * before it scans. Written in plain C against the public header. */
#include <QlnLowLevel.h>

#include "cmdline/cmdline.h"

#include <stdio.h>
#include <string.h>

/* Turns a library return code into its 32-bit result and message on one line; success codes go
   through here too, so 0 is printed like the rest. */
static void print_result(const char* what, int code) {
    char text[256];
    uint32_t result = scanErrorReturnCode2QlnResult(code);
    /* Emptied first, so the line still prints with no message if the lookup writes nothing; its
       own return code is not checked. */
    text[0] = '\0';
    scanGetErrorMessageFromQlnResult(result, text, (int)sizeof text, 0);
    printf("  %-22s %d (0x%08X) %s\n", what, code, result, text);
}

static const qln_cmdline_program kProgram = {
    "qln-list-scanners",
    "",
    "List the scanners the scanner library finds: open each one, show what it\n"
    "knows of it and close it again.",
    NULL,
    "Exit status: 0 when a scanner was found, 1 when none was found or the\n"
    "library could not be opened, 2 for a wrong command line.",
    NULL,
    0,
};

int main(int argc, char** argv) {
    const int cmdline = qln_cmdline_only_standard(&kProgram, argc, argv);
    /* A negative value means carry on; zero or above is the exit status, returned before the
       library is opened. */
    if (cmdline >= 0)
        return cmdline;
    int rc = scanOpenLib();
    if (rc != 0) {
        print_result("scanOpenLib", rc);
        return 1;
    }
    int count = 0;
    int handle = 0;
    int isOpen = 0;
    /* The flag is 1 for the first call and 0 afterwards, which moves the search on from the last
       scanner. Any nonzero return ends the loop, so an error here looks the same as the end of the
       list. */
    for (int first = 1; scanGetNextScanner(&handle, &isOpen, first) == 0; first = 0) {
        char host[256] = "";
        char ip[64] = "";
        int info1 = 0;
        int info2 = 0;
        ++count;
        printf("scanner handle %d\n", handle);
        if (scanGetHostName(handle, host, (int)sizeof host) == 0)
            printf("  host name              %s\n", host);
        if (scanGetHostIp(handle, ip, (int)sizeof ip) == 0)
            printf("  address                %s\n", ip);
        rc = scanOpenScanner(handle);
        print_result("scanOpenScanner", rc);
        /* Info and close need a successful open. A scanner that fails to open is still counted,
           and the loop goes on to the next. */
        if (rc == 0) {
            if (scanGetScannerInfo(handle, &info1, &info2, &isOpen) == 0)
                printf("  scanner info           %d %d (open: %d)\n", info1, info2, isOpen);
            print_result("scanCloseScanner", scanCloseScanner(handle));
        }
    }
    printf("%d scanner(s)\n", count);
    print_result("scanCloseLib", scanCloseLib());
    return count > 0 ? 0 : 1;
}
