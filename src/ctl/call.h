// SPDX-License-Identifier: MIT
// vaultquillctl call: one request to the engine, started as a browser would.
#pragma once

#include <cstddef>
#include <string>

#include "ctl/cli.h"
#include "ctl/context.h"
#include "status.h"

namespace engine::ctl {

// The largest request a browser sends its host (64 MiB).
inline constexpr size_t kMaxRequestBytes = size_t{64} << 20;

// How much of the engine's output call keeps: a little over the largest reply
// a browser accepts (1 MiB), so that a reply over it still shows its length
// and head; the rest is read and only counted.
inline constexpr size_t kMaxReplyKept = (size_t{1} << 20) + (size_t{64} << 10);

// Reads a request from fd to its end straight into *frame, behind the 4
// length bytes that make it a frame. Over kMaxRequestBytes it fails, saying so.
Status readRequestFrame(int fd, std::string* frame);

// Runs the call command; stdinFrame is what readRequestFrame read, used when
// the request comes from standard input. Without --engine, the engine is the
// one the manifest of an installed browser of --as's kind names (per-user
// manifests first, as the browsers look); *err says which manifest and why.
// The report goes to *out (or, with --raw, the reply frame's bytes go to *out
// and the report to *err). Returns the exit status: 0 when the browsers would
// pass a reply on, 1 otherwise.
int runCall(const CtlArgs& args, const Context& ctx, std::string stdinFrame, std::string* out,
            std::string* err);

}  // namespace engine::ctl
