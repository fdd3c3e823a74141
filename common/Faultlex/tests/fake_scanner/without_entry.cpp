// A scanner library without the message entry.
extern "C" __attribute__((visibility("default"))) int scanOpenLib() { return 0; }
