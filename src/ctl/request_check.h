// SPDX-License-Identifier: MIT
// What is wrong with a request typed by hand, said for the person who typed
// it (pure).
#pragma once

#include <string>
#include <string_view>

namespace engine::ctl {

// "" when text is one valid JSON value; else where it stops being one and
// why, e.g. "line 1, column 2 (byte offset 1): invalid character in literal
// null". Columns count characters, not bytes.
std::string jsonProblem(std::string_view text);

}  // namespace engine::ctl
