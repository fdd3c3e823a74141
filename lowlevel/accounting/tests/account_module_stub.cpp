// A stand-in accounting module for the tests: appends every record it gets to
// the file named by QLN_TEST_ACCOUNT_SINK.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void scanAccount(const char* record) {
  const char* sink = std::getenv("QLN_TEST_ACCOUNT_SINK");
  if (!sink || !record) return;
  if (std::FILE* f = std::fopen(sink, "ab")) {
    std::fputs(record, f);
    std::fputs("\n", f);
    std::fclose(f);
  }
}
