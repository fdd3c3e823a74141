// net-snmp registers its transports once per process and keeps their tables
// to the end; the tests' own allocations are still checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:netsnmp_*_ctor\n";
}
