// SPDX-License-Identifier: MIT
#include "os/replaceable.h"

#include <string_view>

namespace engine::os {

std::string culpritOf(const Status& failure) {
  // The reasons every system's check fails with, after the path at fault:
  // "owned by uid N", "owned by S-1-5-…", "writable by group or others",
  // "writable by Everyone (S-1-1-0)", and a link refused.
  const std::string& text = failure.text();
  for (std::string_view why : {": owned by ", ": writable by ",
                               ": a link another user could replace is not followed"}) {
    if (const size_t at = text.rfind(why); at != std::string::npos) return text.substr(0, at);
  }
  return "";
}

}  // namespace engine::os
