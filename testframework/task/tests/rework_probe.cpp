// Answers with its exit status whether it takes itself for the rework host
// program: 0 yes, 1 no. The tests copy it under the names they check.
#include "task/StationChecks.h"

int main() { return qln::task::IsReworkProgram() ? 0 : 1; }
