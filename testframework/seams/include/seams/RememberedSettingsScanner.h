// The scanner object whose settings the initialisation task remembered at the
// start of a run; null when no initialisation ran. Storing to flash writes
// these settings back first. One pointer per process, set and read on the
// runner thread only.
#pragma once

class CScanner;

inline CScanner* RememberedSettingsScanner = nullptr;
