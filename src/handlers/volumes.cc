// SPDX-License-Identifier: MIT
#include "handlers/volumes.h"

#include <unistd.h>

#include "build_info.h"
#include "os/fs.h"
#include "os/process.h"
#include "reply.h"

namespace engine {

void sendPaths() {
  PathReply reply;
  (void)getPaths(&reply.path);  // the failure was shown in the notice; the reply is null
  writeFrame(reply);
}

Status getPaths(std::optional<std::vector<std::string>>* paths) {
  paths->reset();
  os::ChildProgram child;
  child.argv = {"find", std::string(build_info::kVolumesDir), "-type", "d"};
  child.output = os::ChildOutput::kCapture;
  os::ChildExit exit;
  if (Status s = os::runChild(child, &exit); !s.ok()) {
    // A plain notice, not a log line: it shows whatever the log level.
    (void)os::writeAll(STDERR_FILENO, "Error: " + s.text() + "\n");
    return s;  // what find printed before failing is dropped
  }
  *paths = splitLines(exit.output);
  return Status();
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
