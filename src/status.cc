// SPDX-License-Identifier: MIT
#include "status.h"

#include <cerrno>

namespace engine {

// Builds failures from errno values and recognises a missing path by the stored number, not by the
// text.
bool Status::isNotFound() const { return failed_ && errnum_ == ENOENT; }

Status Status::fromErrno(const std::string& context, int errnum) {
  if (context.empty()) return Status(errnoText(errnum), errnum);
  return Status(context + ": " + errnoText(errnum), errnum);
}

}  // namespace engine
