/* A library whose start-up code leaves a file: named <name>.loaded in the
 * folder QLN_SERVICE_LOADED_DIR. Built as "libFaultlex.so" with the plug-in
 * entry and as a library without it, so a test sees whether discovery loaded
 * either. */
#include <stdio.h>
#include <stdlib.h>

#ifndef QLN_STARTUP_NAME
#error "QLN_STARTUP_NAME names the file"
#endif

__attribute__((constructor)) static void LeaveTrace(void)
{
    const char* folder = getenv("QLN_SERVICE_LOADED_DIR");
    if (folder == NULL)
        return;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.loaded", folder, QLN_STARTUP_NAME);
    FILE* f = fopen(path, "w");
    if (f != NULL)
        fclose(f);
}

#ifdef QLN_STARTUP_WITH_ENTRY
__attribute__((visibility("default"))) void* MakeInstanceOfDerrivedClass(void) { return NULL; }
#endif
