// Fontconfig keeps its configuration until the process ends (Qt never frees
// it); the leak checker is told so, and only that.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
