// Standard names of the light profile data files the oscilloscope dialogs
// propose when they save a line.
#pragma once
#include <string>

// "LP_" (kind 1), "FOCUS_" (kind 2) or "ADJUST_" (kind 3; other kinds add
// nothing), then "COR_" or "UNCOR_", then "R_", "G_" or "B_" for colours 0
// to 2 (nothing for other values), then the camera letter "A" to "D" for 0
// to 3 or "ALL" for 255 (nothing for other values), then ".CON". The record
// is not used; it is kept for the callers' form.
void MakeStandardConFileName(const void* record, std::string& name, int kind, bool corrected, int colour,
                             int camera);
