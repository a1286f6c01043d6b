// Writing the log file safely: the whole content replaced at once where the folder allows it,
// in place where it does not, and never through a link another user planted or into a file
// that is not a regular file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the whole content of the file at `path` with `bytes`.
//
// A symbolic link is followed only where the kernel's protection of shared folders would
// follow it: in a sticky folder that every user can write to, only a link owned by this
// process's user or by the folder's owner. A FIFO, socket, device or folder at the path is
// refused and left as it is.
//
// Where the folder lets a file be created beside the log, the new content is written there
// and renamed over the old file, which keeps its owner, group and mode; a failure then leaves
// the previous version whole. Where the folder does not (or the owner cannot be kept), the
// existing file is rewritten in place, so its owner, mode and inode stay as they are.
//
// Throws IoError with a text that names the file, what was tried and the system's reason.
void ReplaceFileContent(const std::string& path, std::string_view bytes);

} // namespace platform
