// Fontconfig keeps its configuration, and libdbus (which Qt's platform
// integration opens on a real display) its connection buffers, to the
// process's end; the tests' own allocations are still checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
