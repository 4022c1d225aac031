// SPDX-License-Identifier: MIT
// "GetPaths": the folders of the mounted volumes, as listed by find.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace engine {

// Replies with the listing, or with a null list when it failed.
void sendPaths();

// Runs find on the volumes folder (a build-time setting) and splits its
// output into lines. On failure writes the plain notice "Error: <text>\n" on
// stderr, leaves *paths empty and returns the failure.
Status getPaths(std::optional<std::vector<std::string>>* paths);

// The pieces of output between line feeds, the piece after the last one
// included: "a\nb\n" gives "a", "b", "". Never empty (pure).
std::vector<std::string> splitLines(std::string_view output);

}  // namespace engine
