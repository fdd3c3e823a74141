// Plain records shared by every deliverable of the test suite: the block a
// test item hands to its scanner worker thread, and the scanner settings the
// scanner wrapper remembers before a test changes them. Neither owns what its
// pointers point to.
#pragma once
#include <cstdint>

#include "calport/CalportExport.h"

struct CALPORT_API ScannerThreadParameter {
    int32_t result = 0;    // the job's result; 0 before the thread starts
    int32_t running = 0;   // 1 while the job runs; the thread clears it when done
    int64_t handle = 0;    // the scanner handle
    void* scanner = nullptr;  // the scanner wrapper object
    void* object = nullptr;   // the object whose work the thread runs

    ScannerThreadParameter() = default;
    ScannerThreadParameter(const ScannerThreadParameter&) = default;
    ScannerThreadParameter& operator=(const ScannerThreadParameter&) = default;
    ScannerThreadParameter& operator=(ScannerThreadParameter&&) = default;
};

struct CALPORT_API StoredVariables {
    int32_t position = 0;       // remembered position, 1/1200 inch
    bool positionValid = false;
    int32_t setting = 0;        // a remembered setting value
    int32_t settingFlags = 0;   // which remembered settings are valid

    StoredVariables() = default;
    StoredVariables(const StoredVariables&) = default;
    StoredVariables& operator=(const StoredVariables&) = default;
    StoredVariables& operator=(StoredVariables&&) = default;
};
