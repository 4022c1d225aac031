// SPDX-License-Identifier: MIT
// The name a new file is written under, in its own folder, before it is put
// in place whole.
#pragma once

#include <string>
#include <string_view>

namespace engine::os {

// The temporary name for a new file called base: hidden, and told apart from
// the names programs give their files by its ending: "." base "." eight
// letters or digits drawn from random ".partial".
inline constexpr size_t kTemporaryRandomBytes = 8;
std::string temporaryName(std::string_view base, std::string_view random);

// Whether name has the form temporaryName gives for base.
bool isTemporaryName(std::string_view name, std::string_view base);

}  // namespace engine::os
