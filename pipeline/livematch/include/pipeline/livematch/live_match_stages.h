// Registers the live alignment (eLA_v1, eLA_v2) and live colour matching
// (eCM) stages with the processor chain's creation rules.
#pragma once

void RegisterLiveMatchStages();
