// A new file beside a name, in the same folder, for a file that is written
// first and put in place by rename or link only when complete.
#ifndef VBX_FILE_BESIDE_H
#define VBX_FILE_BESIDE_H

#include <string>

namespace vbx {

// Creates TARGET.XXXXXX (six random hex digits, drawn again while the name
// is taken), opened with `flags` (O_WRONLY or O_RDWR, and such as
// O_NOFOLLOW) and O_CREAT | O_EXCL | O_CLOEXEC, with the mode a new file
// gets (0666 less the umask). The descriptor, with the name in `temporary`;
// -1 with errno set when none can be made.
int create_beside(const std::string &target, int flags, std::string &temporary);

}  // namespace vbx

#endif
