// What the processor chain knows of the stage classes: one creator per stage
// kind, registered by the module that holds the class (and by tests with
// stand-in stages). The creation rules of the chain decide whether a kind is
// wanted and possible; the creator makes the stage with the settings the
// rules hand it. A kind without a registered creator is not created.
#pragma once

#include <functional>
#include <string>

class CCalculation;
class CLog;
class CSharedMemory;
namespace pipral {
class IScannerData;
}

struct tStageSettings {
    int kind = 0;         // eCalc (0 .. 31)
    int variant = 0;      // line gain/offset class (1..4), linearity class (0, 1), live alignment version (1, 2)
    int instance = 0;     // colour fringe division / performance probe number
    int divisions = 1;    // colour fringe: number of divisions
    int alignment = -1;   // colour fringe: line alignment in pixels
    int load = 0;         // performance probe: load value
    bool runsParallel = false;
    bool flag = false;    // black correction: first mode uses K-plates; add pixels / stitching: marks
    int oddIp = -1, evenIp = -1;  // odd/even interpolation
    bool ignoreWhitePatchLeft = false;
    double curveBreakPoint = 0.25;
    // Black correction and line gain/offset: the stage's analysis data file,
    // empty when analysis data logging is off.
    std::string matlabLog;
    pipral::IScannerData* data = nullptr;
    CLog* log = nullptr;
    int chainIndex = 0;
    int* scanNumber = nullptr;
    CSharedMemory* shared = nullptr;
    void* runRecord = nullptr;
};

struct tWriterSettings {
    int kind = -2;  // -2: dump writer; 18: TIFF output stage
    int chainIndex = 0;
    std::string name;    // "INPUT", "OUTPUT", "16_CFC1" ...; empty for the TIFF output stage
    std::string folder;  // folder of the pipeline ini file; empty for the TIFF output stage
    bool oneName = false;
    CLog* log = nullptr;
};

using tStageCreator = std::function<CCalculation*(const tStageSettings&)>;
using tWriterCreator = std::function<CCalculation*(const tWriterSettings&)>;

// Process-wide registry (set up before chains are built).
void RegisterStageCreator(int kind, tStageCreator creator);
void RegisterWriterCreator(tWriterCreator creator);
void ClearStageCreators();
const tStageCreator* FindStageCreator(int kind);
const tWriterCreator* FindWriterCreator();
// True when any stage or writer creator is registered.
bool HasStageCreators();
