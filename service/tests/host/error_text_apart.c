/* A host in a folder of its own that loads the build tree's
 * libFidelloService.so by absolute path and asks it for the texts of the
 * suite's result codes: the service finds the worker and the suite's error
 * tables from its own folder, not from the host's.
 * Usage: service_error_text_apart <path of libFidelloService.so> */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

int main(int argc, char** argv) {
    static const struct {
        unsigned code;
        const char* text;
    } cases[] = {
        {0x84370324u, "55-804\nFidelloWorker: Unknown task."},
        {0x843703B0u, "DLL load failed."},
    };
    char root[] = "/tmp/qlnerrapart.XXXXXX";
    int failed = 0;
    if (argc < 2 || !mkdtemp(root)) {
        fprintf(stderr, "error text apart: FAILED: no library named or no root folder\n");
        return 1;
    }
    setenv("QLN_ROOT", root, 1);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "error text apart: FAILED: %s\n", dlerror());
        failed = 1;
    } else {
        int (*getErrorMessage)(unsigned, char*, int) = NULL;
        int64_t (*closeLibrary)(void) = NULL;
        *(void**)&getErrorMessage = dlsym(library, "GetErrorMessage");
        *(void**)&closeLibrary = dlsym(library, "CloseLibrary");
        for (size_t i = 0; getErrorMessage != NULL && i < sizeof cases / sizeof cases[0]; ++i) {
            char text[2048] = "";
            const int needed = getErrorMessage(cases[i].code, text, (int)sizeof text);
            if (needed <= 0 || needed > (int)sizeof text || strstr(text, cases[i].text) == NULL) {
                fprintf(stderr, "error text apart: FAILED: 0x%08X gave \"%s\", expected \"%s\" in it\n",
                        cases[i].code, text, cases[i].text);
                failed = 1;
            }
        }
        if (getErrorMessage == NULL || closeLibrary == NULL) {
            fprintf(stderr, "error text apart: FAILED: an entry is missing\n");
            failed = 1;
        } else {
            closeLibrary();
        }
    }
    nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    printf("error text apart: %d passed, %d failed\n", failed ? 0 : 1, failed);
    return failed;
}
