// A CScanner on the scripted stand-in library (handle 100) with the process
// log in the test's own folder.
#pragma once

#include "ScriptedScannerRig.h"

namespace measuretest {

class ScriptedScannerTest : public scriptedrig::ScriptedScannerRig {
protected:
    ScriptedScannerTest() : ScriptedScannerRig("measure.log") {}
};

}  // namespace measuretest
