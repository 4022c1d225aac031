// SPDX-License-Identifier: MIT
#pragma once

#include "options.h"
#include "os/self.h"
#include "request.h"

namespace engine {

// Calls the handler that the exact command name selects. Returns false when
// no handler has that name.
bool dispatch(const Request& request, const os::ProcessFacts& facts);

// The request step: reads one request from standard input and serves it.
// Returns after the handler has returned, or at once with -r; every other
// ending is inside (end of input: status 0; failures: fatal).
void runReadable(Options* options, const os::ProcessFacts& facts);

}  // namespace engine
