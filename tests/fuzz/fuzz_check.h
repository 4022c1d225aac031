// SPDX-License-Identifier: MIT
// A check that holds in every build type (the fuzz build defines NDEBUG):
// a broken property reports what broke and aborts, which libFuzzer reports
// as a crash and saves the input for. The report goes through the
// sanitizers' report channel, which stays visible when the fuzz run sends
// the code's own standard error to /dev/null (-close_fd_mask=2).
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      char fuzzWhat[512];                                                         \
      std::snprintf(fuzzWhat, sizeof fuzzWhat, "property broken at %s:%d: %s", \
                    __FILE__, __LINE__, #cond);                                   \
      __sanitizer_report_error_summary(fuzzWhat);                                 \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
