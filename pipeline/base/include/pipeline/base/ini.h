// Pipral.ini: the pipeline's optional settings file in the user's data folder
// (<user data>/<company>/<product>/Pipral/Pipral.ini, or <program folder>/
// Pipral/Pipral.ini when there is no user data folder). Every key has a
// built-in default (kPipralIniKeys); without the file every read gives it.
//
// Only the existence of the file is cached: the first read looks the file up,
// later reads with the check flag look again, and every read takes the value
// from the file anew.
#pragma once
#include <span>
#include <string>

class CLog;

// One key of Pipral.ini with its built-in default.
struct PipralIniKey {
    const char* section;
    const char* key;
    int def;
};
// One text key of Pipral.ini.
struct PipralIniTextKey {
    const char* section;
    const char* key;
    const char* def;
    int maxLength;
};

// Every integer key of Pipral.ini (the stage switches of [PROCESSOR] are read
// by the chain with their own defaults and are not listed).
std::span<const PipralIniKey> PipralIniKeys();
std::span<const PipralIniTextKey> PipralIniTextKeys();
// The built-in default of a listed key; `fallback` when the key is not listed.
int PipralIniDefault(const char* section, const char* key, int fallback);

// The key's value, or the default when the file or key is missing. With the
// check flag the file is looked up again, and when it exists and no
// environment variable "Pipral.ini" is set one warning goes to the main log.
int ReadPipralIniFile(const char* section, const char* key, int def, bool check);
// Key 1's value; when it equals the default, key 2's (and key 3's).
int ReadPipralIniFile(const char* section, const char* key1, const char* key2, int def, bool check);
int ReadPipralIniFile(const char* section, const char* key1, const char* key2, const char* key3, int def,
                      bool check);
// The key's value when it lies in [min, max]; otherwise the default, and the
// main log gets one line naming the key, the value, the range and the default
// (once per key and refused value, not at every read).
int ReadPipralIniInRange(const char* section, const char* key, int def, int min, int max);
// A text key, at most maxLength characters.
std::string ReadPipralIniText(const char* section, const char* key, const char* def, int maxLength);

// True when Pipral.ini exists; `dest` then holds its folder with a trailing
// separator (at most length - 1 characters). Unchanged when false.
bool FindPathOfIniFile(char* dest, int length);
// Opens `log` for appending at the ini folder followed by `name`. False when
// there is no ini file; true otherwise, also when the open failed.
bool OpenLocalLogFile(CLog& log, const char* name);

// The pipeline ini path, computed once per process; empty when it cannot be
// had (a folder that cannot be created counts as no file).
const std::string& GetPipralIniPath();
// The company folder of the installed product (user data), or the running
// program's folder when that is empty; no trailing separator.
const std::string& GetPipralDataFolder();

namespace pipral::internal {
// Forgets the cached existence of the file and the computed paths (tests).
void ResetIniCacheForTesting();
}
