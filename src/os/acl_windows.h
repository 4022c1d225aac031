// SPDX-License-Identifier: MIT
// The system's half of the Windows trust check (os/acl_trust.h): the owner
// and access-control list of an open handle, and the accounts a check
// trusts. Shared by the Windows files of this folder only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "os/acl_trust.h"
#include "os/user_id.h"
#include "status.h"

namespace engine::os::win {

// The owner and access-control list of the object open as h (opened with
// READ_CONTROL); where names it in a failure.
Status readObjectSecurity(HANDLE h, bool isFolder, const std::string& where,
                          acl::ObjectSecurity* out);

// The accounts a check for trusted trusts: the always-trusted ones
// (acl::trustedSids) and the owner of the system's own folder (whoever owns
// it controls what every program loads: TrustedInstaller on Windows, the one
// user under wine); for 1 (a normal user) also this process's user.
std::vector<std::string> trustedAccounts(UserId trusted);

// The SID of this process's user ("S-1-5-21-..."), "" when it cannot be read.
std::string processUserSid();

}  // namespace engine::os::win
