// Inside the driver: what the loaded program's token forms show it can
// never do, found once after loading.
#pragma once

namespace qorn {

// False when no form of the program can read a byte of a field block, so
// that the driver may split records without writing their fields' texts.
bool forms_may_read_fields();

// False when, besides that, the program reads the record buffer only as
// $0 (a regular expression tests the record rebuilt from the fields, and
// printf's %s may show $0): then only the rebuild reads a field's text.
bool forms_may_read_fields_elsewhere();

}  // namespace qorn
