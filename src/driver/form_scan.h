// Inside the driver: what the loaded program's token forms show it can
// never do, found once after loading.
#pragma once

namespace qorn {

// False when no form of the program can read a byte of a field block, so
// that the driver may split records without writing their fields' texts.
bool forms_may_read_fields();

// How many leading fields' texts the program can read other than through
// the rebuild of the record: field_limit in general; for a program that
// reads the record buffer only as $0 (a regular expression tests the
// record rebuilt from the fields, and printf's %s may show $0) and the
// fields only as `$` and a constant (shown by printf's %s or kept as
// addresses), the highest of those fields, 0 when there is none.
int fields_read_directly();

// False when, besides reading only $0 as above, no form names NF or calls
// nextfile: then only the rebuild needs a record's fields counted.
bool forms_may_count_fields();

}  // namespace qorn
