// A shared object without the plug-in entry.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 1; }
