// SPDX-License-Identifier: MIT
#include "handlers/volumes.h"

#include <unistd.h>

#include "build_info.h"
#include "os/fs.h"
#include "os/process.h"

namespace engine {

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

}  // namespace engine
