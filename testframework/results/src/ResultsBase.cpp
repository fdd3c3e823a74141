#include "results/ResultsBase.h"

void CResults_Base::Reset() { m_iResult = 0; }

CResults_Base::~CResults_Base() = default;
