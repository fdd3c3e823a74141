#include "cis/LightBlocks.h"

#include "errors/ErrorTables.h"

namespace cislight {

int ResultOf(int number) { return static_cast<int>(ToQlnResult(number)); }

int WindowFailureResult(int value)
{
    const int code = static_cast<int>(ToQlnResult(value));
    // A scanner library code (-1001, 2, a sense code) has no result code of
    // the suite: the value itself tells what went wrong.
    return code == 0 ? value : code;
}

}  // namespace cislight
