// SPDX-License-Identifier: MIT
// The nearest known word to a mistyped one: a subcommand, an option, a
// browser name (pure).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "browser_table.h"

namespace engine::ctl {

// The candidate that word most likely meant, or "" when none is close: one
// that word begins (at least two letters, and no other candidate begins
// with them too), else the one fewest edits away (insert, delete, change or
// swap two neighbouring characters), where at most one edit per three
// characters of the candidate is allowed. Leading dashes count for nothing,
// so "--c" finds "-c".
std::string_view nearestWord(std::string_view word, std::span<const std::string_view> candidates);

// "; did you mean 'X'?" with the browser of layout whose name is nearest
// to name, or "" when none is near.
std::string nearestBrowser(ManifestLayout layout, std::string_view name);

}  // namespace engine::ctl
