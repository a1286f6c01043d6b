// The board process: a poll() loop over a Unix-domain stream socket, one reply per request.
#pragma once

#include "ibsim/Service.h"

#include <string>
#include <sys/types.h>

namespace ibsim {

// Prepares the socket's folder (created 0700; refused when another user owns it; the default
// folder is narrowed to 0700 when it is wider) and binds the socket (0600). Returns the listening
// descriptor, or -1 with `error` set.
int Listen(const std::string& path, bool defaultFolder, std::string& error);

// Serves until SIGTERM or SIGINT, or until process `parent` (when > 0) is gone.
// Removes the socket on the way out. Returns the process exit code.
int Serve(Service& service, int listenFd, const std::string& path, pid_t parent);

} // namespace ibsim
