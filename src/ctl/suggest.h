// SPDX-License-Identifier: MIT
// The nearest known word to a mistyped one: a subcommand, an option, a
// browser name (pure).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"

namespace engine::ctl {

// The candidate that word most likely meant, or "" when none is close: one
// that word begins (at least two letters, and no other candidate begins
// with them too), else the one fewest edits away (insert, delete, change or
// swap two neighbouring characters), where at most one edit per three
// characters of the longer of the two is allowed. Leading dashes count for nothing,
// so "--c" finds "-c".
std::string_view nearestWord(std::string_view word, std::span<const std::string_view> candidates);

// The browsers of layout that name most likely meant, best first: the one
// nearestWord finds, else, for each word of the names (split at '-') that
// name begins, the shortest name with that word ("chrom": google-chrome and
// chromium); none when nothing is near.
std::vector<std::string_view> nearestBrowsers(ManifestLayout layout, std::string_view name);

// "unknown browser 'NAME'; did you mean 'A' or 'B'? ('vaultquillctl browsers'
// lists them)", what follows the list's mention (more) added inside the
// brackets; the guess left out when none is near.
std::string unknownBrowser(ManifestLayout layout, std::string_view name,
                           std::string_view more = "");

}  // namespace engine::ctl
