// SPDX-License-Identifier: MIT
// Random bytes from the system's generator.
#pragma once

#include <cstddef>
#include <string>

#include "status.h"

namespace engine::os {

// Fills *out with n bytes from the system's cryptographic random source.
Status randomBytes(size_t n, std::string* out);

}  // namespace engine::os
