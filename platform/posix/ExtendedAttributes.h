#pragma once

// Carrying a replaced file's access control list and extended attributes over to the file that
// replaces it.

namespace rastero {

// Copies the extended attributes of the open file `from` onto the open file `to`: the access
// control list and the user.* and trusted.* attributes, except the job record
// (kJobRecordAttribute). security.* stays behind: a capability is a privilege granted to the old
// content, like a set-user-ID bit, and a label is the system's to give. False only when the
// access control list was there and could not be copied, as losing a deny entry would open the
// file to more people; the other attributes are copied where the system allows. True where the
// system has no extended attributes. `from` may be a path-only handle (O_PATH), for a file this
// process may not read.
bool CopyExtendedAttributes(int from, int to);

}  // namespace rastero
