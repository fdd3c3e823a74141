/* Scans one page from the first scanner the scanner library finds and writes
 * it to a PNM file (P5 grey or P6 colour, 8 bits per sample) for a name ending
 * in .pnm, or a TIFF file for one ending in .tif or .tiff: the whole road of a
 * client from opening the library to the end of the page. Written in plain C
 * against the public header (the TIFF file through the shared TIFF writer).
 *
 *   qln-scan-page [-c] [-r dpi] [-w inches] [-l inches] [output.pnm|output.tif]
 *
 * -c scans in colour (default grey); -r the resolution (default 150 dpi);
 * -w and -l the page's width and length (default 8 x 10 inches). Any other
 * name, or a second one, is refused before the scanner is touched. */
#include <QlnLowLevel.h>

#include "tiff_page.h"

#include "cmdline/cmdline.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kChunk = 1 << 20, kUnitsPerInch = 1200, kEndOfMedium = 0x3B09 };

static void print_result(const char* what, int code) {
    char text[256];
    uint32_t result = scanErrorReturnCode2QlnResult(code);
    text[0] = '\0';
    scanGetErrorMessageFromQlnResult(result, text, (int)sizeof text, 0);
    fprintf(stderr, "%s failed: %d (0x%08X) %s\n", what, code, result, text);
}

static void put16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

static void put32(unsigned char* p, unsigned long v) {
    put16(p, (unsigned)(v >> 16) & 0xFFFFu);
    put16(p + 2, (unsigned)v & 0xFFFFu);
}

enum page_format { kFormatNone, kFormatPnm, kFormatTiff };

/* The file format a name asks for by its extension (any case): .pnm, .tif
 * or .tiff; kFormatNone for any other name. */
static enum page_format format_of_name(const char* name) {
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(slash ? slash + 1 : name, '.');
    if (!dot || dot[1] == '\0' || dot == (slash ? slash + 1 : name))
        return kFormatNone;
    char ext[6] = "";
    size_t n = strlen(dot + 1);
    if (n > 4)
        return kFormatNone;
    for (size_t i = 0; i < n; ++i)
        ext[i] = (char)((dot[i + 1] >= 'A' && dot[i + 1] <= 'Z') ? dot[i + 1] - 'A' + 'a' : dot[i + 1]);
    if (strcmp(ext, "pnm") == 0)
        return kFormatPnm;
    if (strcmp(ext, "tif") == 0 || strcmp(ext, "tiff") == 0)
        return kFormatTiff;
    return kFormatNone;
}

static double seconds_since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

static int parse_positive(const char* text, double* out) {
    char* end = NULL;
    errno = 0;
    *out = strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && *out > 0;
}

/* Reads the page into image (bytes bytes); 0 when it arrived completely. */
static int read_page(int handle, unsigned char* image, size_t bytes) {
    size_t have = 0;
    for (;;) {
        int got = 0;
        size_t room = bytes - have;
        int want = room < kChunk ? (int)room : kChunk;
        int rc;
        if (want == 0) {
            /* The page is complete; the next read reports the end of the medium. */
            unsigned char probe[16];
            rc = scanRead(handle, probe, (int)sizeof probe, 0, 0, &got);
            if (rc == QLN_SCAN_CHECK_CONDITION && scanGetLastAsc(handle) == kEndOfMedium)
                return 0;
            fprintf(stderr, "the scanner sent more than the window asked for (%d)\n", rc);
            return 1;
        }
        rc = scanRead(handle, image + have, want, 0, 0, &got);
        if (got > 0)
            have += (size_t)got;
        if (rc == QLN_SCAN_CHECK_CONDITION && scanGetLastAsc(handle) == kEndOfMedium) {
            if (have == bytes)
                return 0;
            fprintf(stderr, "the page ended after %zu of %zu bytes\n", have, bytes);
            return 1;
        }
        if (rc != 0) {
            if (rc == QLN_SCAN_CHECK_CONDITION)
                fprintf(stderr, "sense code 0x%04X\n", scanGetLastAsc(handle));
            print_result("scanRead", rc);
            return 1;
        }
    }
}

static const qln_cmdline_option kOptions[] = {
    {"colour", 'c', NULL, "scan in colour (default: grey)"},
    {"resolution", 'r', "DPI", "resolution in dots per inch (default: 150)"},
    {"width", 'w', "INCHES", "width of the page (default: 8)"},
    {"length", 'l', "INCHES", "length of the page (default: 10)"},
};

static const qln_cmdline_program kProgram = {
    "qln-scan-page",
    "[OPTION]... [OUTPUT.pnm|OUTPUT.tif]",
    "Scan one page from the first scanner the scanner library finds and write it\n"
    "to OUTPUT (default: page.pnm): a PNM file (P5 grey or P6 colour, 8 bits per\n"
    "sample) for a name ending in .pnm, a TIFF file for one ending in .tif or\n"
    ".tiff.",
    NULL,
    "Exit status: 0 when the page was written, 1 when the scan or the file\n"
    "failed, 2 for a wrong command line (another file name or a second one).",
    kOptions,
    (int)(sizeof kOptions / sizeof kOptions[0]),
};

int main(int argc, char** argv) {
    int colour = 0;
    double dpi = 150, width = 8, length = 10;
    const char* output = NULL;
    qln_cmdline cl;
    qln_cmdline_begin(&cl, &kProgram, argc, argv);
    for (int r; (r = qln_cmdline_next(&cl)) != QLN_CMDLINE_END;) {
        if (r == QLN_CMDLINE_EXIT)
            return cl.exit_status;
        if (r == QLN_CMDLINE_OPERAND) {
            if (output)
                return qln_cmdline_fault(&kProgram, "one output file only: %s and %s", output, cl.value);
            output = cl.value;
        } else if (r == 0) {
            colour = 1;
        } else {
            double* target = r == 1 ? &dpi : r == 2 ? &width : &length;
            if (!parse_positive(cl.value, target))
                return qln_cmdline_fault(&kProgram, "bad value for --%s: %s", kOptions[r].name, cl.value);
        }
    }
    if (!output)
        output = "page.pnm";
    const enum page_format format = format_of_name(output);
    if (format == kFormatNone)
        return qln_cmdline_fault(&kProgram, "%s: the output's name ends in .pnm, .tif or .tiff", output);
    if (dpi > 65535 || width > 1000 || length > 1000)
        return qln_cmdline_fault(&kProgram, "window too large (at most 65535 dpi, 1000 inches)");
    const unsigned resolution = (unsigned)dpi;
    const unsigned long widthUnits = (unsigned long)(width * kUnitsPerInch);
    const unsigned long lengthUnits = (unsigned long)(length * kUnitsPerInch);
    const unsigned long pixels = (resolution * widthUnits + kUnitsPerInch - 1) / kUnitsPerInch;
    const unsigned long lines = (resolution * lengthUnits + kUnitsPerInch - 1) / kUnitsPerInch;
    const size_t lineBytes = (size_t)pixels * (colour ? 3 : 1);
    const size_t bytes = lineBytes * lines;

    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int rc = scanOpenLib();
    if (rc != 0) {
        print_result("scanOpenLib", rc);
        return 1;
    }
    int handle = 0, isOpen = 0;
    rc = scanGetNextScanner(&handle, &isOpen, 1);
    if (rc != 0) {
        print_result("scanGetNextScanner", rc);
        scanCloseLib();
        return 1;
    }
    char host[256] = "";
    if (scanGetHostName(handle, host, (int)sizeof host) != 0)
        strcpy(host, "(not a network scanner)");
    printf("scanner handle %d, %s\n", handle, host);

    int status = 1;
    unsigned char* image = malloc(bytes ? bytes : 1);
    rc = scanOpenScanner(handle);
    if (rc != 0) {
        print_result("scanOpenScanner", rc);
        free(image);
        scanCloseLib();
        return 1;
    }
    /* SET WINDOW parameter list: 8-byte header (descriptor length in bytes
     * 6-7), then the window descriptor. */
    unsigned char window[8 + 64];
    memset(window, 0, sizeof window);
    put16(window + 6, 64);
    put16(window + 10, resolution);
    put16(window + 12, resolution);
    put32(window + 22, widthUnits);
    put32(window + 26, lengthUnits);
    window[33] = colour ? 5 : 2;
    window[34] = colour ? 24 : 8;
    unsigned char windowList[1] = {0};
    if (!image) {
        fprintf(stderr, "no memory for %zu bytes\n", bytes);
    } else if ((rc = scanSetWindow(handle, window, (int)sizeof window)) != 0) {
        if (rc == QLN_SCAN_CHECK_CONDITION)
            fprintf(stderr, "sense code 0x%04X\n", scanGetLastAsc(handle));
        print_result("scanSetWindow", rc);
    } else if ((rc = scanScan(handle, windowList, 1)) != 0) {
        print_result("scanScan", rc);
    } else if (read_page(handle, image, bytes) != 0) {
        /* read_page said what went wrong */
    } else if (format == kFormatTiff) {
        const double took = seconds_since(&start);
        const unsigned written = write_tiff_page(output, image, pixels, lines, colour, resolution);
        if (written == 0) {
            printf("%s page %lu x %lu at %u dpi, %zu bytes in %.3f s (%.1f MB/s)\n", colour ? "colour" : "grey",
                   pixels, lines, resolution, bytes, took, took > 0 ? (double)bytes / took / 1e6 : 0.0);
            printf("written to %s\n", output);
            status = 0;
        } else {
            fprintf(stderr, "cannot write %s (0x%08X)\n", output, written);
        }
    } else {
        const double took = seconds_since(&start);
        FILE* out = fopen(output, "wb");
        if (!out) {
            fprintf(stderr, "cannot write %s: %s\n", output, strerror(errno));
        } else {
            fprintf(out, "P%c\n%lu %lu\n255\n", colour ? '6' : '5', pixels, lines);
            const int written = fwrite(image, 1, bytes, out) == bytes;
            if (fclose(out) == 0 && written) {
                printf("%s page %lu x %lu at %u dpi, %zu bytes in %.3f s (%.1f MB/s)\n", colour ? "colour" : "grey",
                       pixels, lines, resolution, bytes, took, took > 0 ? (double)bytes / took / 1e6 : 0.0);
                printf("written to %s\n", output);
                status = 0;
            } else {
                fprintf(stderr, "cannot write %s\n", output);
            }
        }
    }
    free(image);
    /* A finished or failed scan gives the unit back either way. */
    scanReleaseUnit(handle);
    rc = scanCloseScanner(handle);
    if (rc != 0)
        print_result("scanCloseScanner", rc);
    rc = scanCloseLib();
    if (rc != 0)
        print_result("scanCloseLib", rc);
    return status;
}
