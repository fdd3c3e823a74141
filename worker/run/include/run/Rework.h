#pragma once

#include <string>

namespace qln::worker {

class CFidelloWorker;

// The rework run: the scanner model's suite ini is copied into a folder of
// the run's own below the suite's temporary "Rework/" folder (removed when
// the suite program has ended), the named section of the copy becomes its task
// list (the old list kept as `Tasks_EOL`), the changes listed in the copy's
// `Rework_Ini_Changes` section are applied, and the suite program "Fidello"
// beside the running program runs on the copy until it ends. The scanner is
// released for it and reserved again afterwards. 0, or the refusal: -1 for
// a suite ini that cannot be prepared (nothing is started), a scanner error,
// or error 803 when there is no temporary folder.
int RunReworkProgram(CFidelloWorker& run, int scannerIndex, const std::string& section);

// Prepares the copied suite ini: 0, or -1 for a missing or damaged file, a
// malformed "Change_<i>" entry ("section,key,value" with an empty section or
// key) or a copy that cannot be saved; the file is then left as it was.
int PrepareReworkIni(const std::string& path, const std::string& section);

}  // namespace qln::worker
