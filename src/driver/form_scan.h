// Inside the driver: what the loaded program's token forms show it can
// never do, found once after loading.
#pragma once

namespace qorn {

// False when no form of the program can read a byte of a field block, so
// that the driver may split records without writing their fields' texts.
bool forms_may_read_fields();

}  // namespace qorn
