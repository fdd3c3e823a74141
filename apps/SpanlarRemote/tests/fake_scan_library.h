// A stand-in for the scanner library behind the server's ScanEntries: one
// local scanner with an image to read, counters of the calls that matter.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remote/scan_server.h"

namespace remotetest {

struct FakeScanner {
    std::mutex m;
    unsigned hardwareType = 1;
    std::string displayName = "FAKE SCANNER";
    int turResult = 0;
    std::atomic<int> lastAsc{0};
    std::vector<uint8_t> image;
    size_t position = 0;
    bool scanning = false;
    int openResult = 0;
    // The status block and the data types other than image data: a record
    // of this many bytes (a READ asking for more gets what there is).
    size_t recordLength = 100;
    std::atomic<int> opens{0}, closes{0}, reserves{0}, releases{0}, reads{0}, statusReads{0}, windows{0},
        writeBuffers{0}, stops{0};
    bool unitReserved = false;
    // Scanner searches begun (GetNextScanner with the first flag), and a
    // call made at that moment; TEST UNIT READY calls.
    std::atomic<int> searches{0}, turs{0};
    std::function<void()> duringSearch;
    // Called inside an image READ once its sense is set, before it returns.
    std::function<void()> duringImageRead;
};

FakeScanner& Fake();
void ResetFake();
qln::remote::ScanEntries FakeEntries();

}  // namespace remotetest
