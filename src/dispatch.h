// SPDX-License-Identifier: MIT
#pragma once

#include "options.h"
#include "os/self.h"
#include "request.h"

namespace engine {

// Calls the handler that the exact command name selects. Returns false when
// no handler has that name. argv0 is the program name as invoked: the facts
// of the process (os::readProcessFacts) are read from it only for the handler
// that needs them, since reading them costs system calls and pages that the
// other requests, started once per message, need not pay. The engine never
// changes its working folder, so the one read then is the one it started in.
// A handler may wipe the secrets of the request once it is done with them.
bool dispatch(Request& request, const char* argv0);

// The request step: reads one request from standard input and serves it.
// Returns after the handler has returned, or at once with -r; every other
// ending is inside (end of input: status 0; failures: fatal).
void runReadable(Options* options, const char* argv0);

}  // namespace engine
