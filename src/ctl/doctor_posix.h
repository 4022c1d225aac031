// SPDX-License-Identifier: MIT
// What the two halves of doctor on Linux and macOS share: doctor_posix.cc
// finds and checks the manifests, doctor_engine_posix.cc the engine they
// name and the round trip. Nothing else includes this.
#pragma once

#include <string>

#include "ctl/context.h"
#include "ctl/doctor.h"
#include "ctl/manifest_check.h"
#include "os/replaceable.h"
#include "status.h"

namespace engine::ctl {

// cmd, which changes path: as it is when this user owns path (or is root),
// else through sudo.
std::string asOwnerOf(const Context& ctx, const std::string& path, const std::string& cmd);

// "chown root:root WHO && chmod go-w WHO", runnable by this user.
std::string rootOnlyFix(const Context& ctx, const std::string& who);

// "owner uid N, mode 0777" of path (links not followed), for a finding.
std::string ownerAndMode(const std::string& path);

// The culprit path at the front of a replaceability failure, else fallback.
std::string culprit(const Status& failure, const std::string& fallback);

// A file that doctor, as root, will not use since another user could
// replace it: refusal says what doctor holds back ("runs no engine"), use
// what the browser does with the file ("runs", "reads").
void addReplaceableForRoot(ScopeReport* r, const std::string& refusal, const std::string& use,
                           const Status& failure, const std::string& path);

// Checks the executable a manifest names: present, a regular file this user
// may run and, system-wide or as root, one that only root can replace (as
// root held open in *exe, to run the very file checked). False when
// nothing may be run.
bool checkEngineFile(const Context& ctx, const std::string& path, bool system, ScopeReport* r,
                     os::CheckedFile* exe);

// Starts the engine as the browser would and asks for the credentials of an
// empty folder: the reply must be null. As root, exe is the executable as
// checked, which is what runs.
void roundTrip(const ScopeReport& in, const ManifestFacts& facts, const os::CheckedFile* exe,
               int timeoutSeconds, ScopeReport* r);

}  // namespace engine::ctl
