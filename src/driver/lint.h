// Inside the driver: --lint, which reports what the loaded actfile would
// meet or most likely did not mean, without running it.
#pragma once

namespace qorn {

// Called once the actfile has loaded: writes each finding to standard
// error as "ACTFILE:LINE:COLUMN: warning: TEXT", the source line and a
// caret under the column, and ends with status 1 when it wrote any, 0
// otherwise. `name` is how the actfile is named in each finding.
[[noreturn]] void lint_loaded_actfile(const char* name);

}  // namespace qorn
