// SPDX-License-Identifier: MIT
#include "handlers/volumes.h"

#include "reply.h"

namespace engine {

void sendPaths() {
  PathReply reply;
  (void)getPaths(&reply.path);  // the failure was shown in the notice; the reply is null
  writeFrame(reply);
}

std::vector<std::string> splitLines(std::string_view output) {
  std::vector<std::string> lines;
  for (;;) {
    size_t lf = output.find('\n');
    lines.emplace_back(output.substr(0, lf));
    if (lf == std::string_view::npos) return lines;
    output.remove_prefix(lf + 1);
  }
}

}  // namespace engine
