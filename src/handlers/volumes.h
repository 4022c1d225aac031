// SPDX-License-Identifier: MIT
// "GetPaths": the folders of the mounted volumes, as listed by find.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "status.h"

namespace engine {

void sendPaths();
Status getPaths(std::optional<std::vector<std::string>>* paths);

}  // namespace engine
