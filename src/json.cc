// SPDX-License-Identifier: MIT
// PROVISIONAL: reader to be written.
#include "json.h"

namespace engine::json {

Status decodeObject(std::string_view, std::span<const Field>) { return Status::failure("json reader not built"); }
bool isValidJson(std::string_view) { return false; }

}  // namespace engine::json
