// SPDX-License-Identifier: MIT
// Small helpers shared by vaultquillctl's black-box tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace engine::test {

// The lines doctor printed for one browser and scope, given by its label
// ("Chromium, per user"): the verdict line and the indented lines below it;
// "" when there is none.
std::string doctorBlock(const std::string& out, const std::string& label);

// Hands dir and everything below it (links themselves, not what they name)
// to the unprivileged account the tests run vaultquillctl as.
void giveToUnprivileged(const std::string& dir);

// unshare, looked up in the usual folders (the runner does not search PATH).
std::string unshareProgram();

// The tests that must not see this machine's own system-wide manifests run in
// a private mount namespace where private_system.sh replaces those folders.
// As root that is `unshare -m`; as a normal user, where the kernel allows it,
// `unshare -Urm`: a user namespace in which this user is root over the
// namespace's own mounts and nothing else.
//
// The command line that runs what follows it there, each FOLDER=SOURCE of
// replacements replaced; empty when neither kind of namespace works here
// (the caller skips with kNeedsNamespaces).
std::vector<std::string> privateSystem(const std::string& scratch,
                                       const std::vector<std::string>& replacements);
// True when privateSystem can run here.
bool canHidePrivateSystem();
// True when privateSystem gives a user namespace (the tests do not run as
// root): uid 0 in there is this user, not root.
bool hidesInUserNamespace();
inline constexpr char kNeedsNamespaces[] = "needs root or user namespaces";

// The words that run the rest of a command line, inside privateSystem, as an
// unprivileged user: as root, setpriv to the unprivileged account; in a user
// namespace, a nested one that maps root back to this user, who then runs it
// as the user it really is.
std::vector<std::string> asUnprivileged();

// True when the tests run as root, an unprivileged account exists and
// `unshare -m` works: what the tests of root's refusals need.
bool canUseNamespaces();

// Writes text as the whole of file, then gives it mode.
void writeFile(const std::string& file, const std::string& text, mode_t mode = 0644);

// Gives path (not what a link leads to) to the unprivileged account.
void toNobody(const std::string& path);

}  // namespace engine::test
