// Private-profile ini files, with the semantics the system's readers rely on.
//
// Reads: a missing file, section or key gives the default; section and key
// names compare without regard to case; surrounding blanks of a value are cut,
// and a value enclosed in a matching pair of quotes loses them. Text results are
// cut to the caller's buffer size minus one; a default loses trailing blanks.
// Integers are read like the platform does: a leading decimal number (optional
// sign, saturated to the int range); the default when the key is missing or has
// an empty value; 0 when the value does not start with a number.
// Of keys of the same name in a section the first in the file counts, and
// sections of the same name form one section.
// Writes change only the lines of what is written: the key's line (the first
// of its name) becomes "key=value", a new key goes behind the last key of its
// section, a new section at the end of the file; every other line keeps its
// bytes (blanks in front of values, comments, CR LF line ends). The file is
// replaced atomically (temporary file in the same folder, then rename) while
// writers in the same folder take turns (flock on the folder). A null value
// deletes the key (every line of it); a null key deletes the section (its
// headers and keys; comments stay). The folder is not created. Text holding a
// line break (or ']' in a section, '=' in a key name, a key name starting with
// '[', ';' or '#', or a key of blanks only) is refused: it would change the
// file's structure or could not be read back.
// A byte-order mark is skipped only as the file's first bytes (and kept on a
// write); a line that opens a section header without closing it on the same
// line is a comment, not a section.
// A damaged file (control bytes: not text) reads as empty with one stderr line
// per version of the file, and writes to it are refused (false) so its content
// is not replaced by a single key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::ini {

// Copies the value into `out` (at most size - 1 characters and a zero) and
// returns the number of characters copied, as the platform's profile reader.
// A null `section` lists the section names, a null `key` the section's keys
// (zero separated, double-zero terminated).
uint32_t GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                   const std::string& file);
// Convenience: the value as a std::string, cut to `size` - 1 characters.
std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                      const std::string& file, uint32_t size = 256);
int GetInt(const std::string& section, const std::string& key, int def, const std::string& file);
bool WriteString(const char* section, const char* key, const char* value, const std::string& file);

// Names of the sections in file order.
std::vector<std::string> SectionNames(const std::string& file);

}  // namespace plat::ini
