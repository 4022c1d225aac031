// SPDX-License-Identifier: MIT
// Whether someone else could replace or change a file or folder on Windows,
// where that is a matter of its owner and its access-control list: the pure
// half of the check (os/replaceable.h), which takes what the system reported
// about one object as plain values, so that it builds and is tested anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace engine::os::acl {

// Access rights as an access-control entry holds them (the system's values).
inline constexpr uint32_t kFileWriteData = 0x00000002;        // a folder: add a file
inline constexpr uint32_t kFileAppendData = 0x00000004;       // a folder: add a subfolder
inline constexpr uint32_t kFileWriteEa = 0x00000010;
inline constexpr uint32_t kFileDeleteChild = 0x00000040;
inline constexpr uint32_t kFileWriteAttributes = 0x00000100;
inline constexpr uint32_t kDelete = 0x00010000;
inline constexpr uint32_t kReadControl = 0x00020000;
inline constexpr uint32_t kWriteDac = 0x00040000;
inline constexpr uint32_t kWriteOwner = 0x00080000;
inline constexpr uint32_t kGenericAll = 0x10000000;
inline constexpr uint32_t kGenericExecute = 0x20000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kFileAllAccess = 0x001F01FF;

// Entry types (the system's values) this check tells apart.
inline constexpr uint8_t kAccessAllowed = 0x0;
inline constexpr uint8_t kAccessDenied = 0x1;

// Entry flags (the system's values).
inline constexpr uint8_t kObjectInherit = 0x01;
inline constexpr uint8_t kContainerInherit = 0x02;
inline constexpr uint8_t kInheritOnly = 0x08;
inline constexpr uint8_t kInherited = 0x10;

// Accounts every check trusts: the system itself, the administrators and the
// installer service that owns the system's own files.
inline constexpr std::string_view kLocalSystem = "S-1-5-18";
inline constexpr std::string_view kAdministrators = "S-1-5-32-544";
inline constexpr std::string_view kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
inline constexpr std::string_view kEveryone = "S-1-1-0";

// One access-control entry.
struct Ace {
  uint8_t type = kAccessAllowed;
  uint8_t flags = 0;
  uint32_t mask = 0;
  std::string sid;  // "S-1-5-32-545"; "" when the entry's account could not be read
};

// What the system reports about one object.
struct ObjectSecurity {
  std::string owner;      // the owner's SID; "" when the object records none
  bool isFolder = false;
  bool hasDacl = true;    // false: no access-control list at all, every right to everyone
  std::vector<Ace> dacl;  // in the system's order (an empty list grants nothing)
};

// The always-trusted accounts, and userSid besides when it is not empty (a
// check made for a normal user, who may replace their own files).
std::vector<std::string> trustedSids(std::string_view userSid);

// Checks object, found at where, against trusted (trustedSids):
// - its owner must be trusted: an owner may always rewrite the list;
// - no entry that applies to the object itself (inherit-only ones do not)
//   may let an account outside trusted replace or change it: on a file
//   WRITE_DAC, WRITE_OWNER, DELETE, write or append data, write attributes
//   (which is enough to make the file a link, a reparse point), GENERIC_WRITE,
//   GENERIC_ALL; on a folder the same but data, plus FILE_DELETE_CHILD;
// - no list at all grants everyone every right.
// Writing extended attributes is no right to replace: the content and how
// the name resolves stay as they are. A folder in which others may only add
// entries of their own (add a file or a subfolder, write attributes: that
// of C:\ and C:\ProgramData) is like a folder with the sticky bit elsewhere:
// others can neither remove nor rename what is in it, so it passes when
// sharedOk, and fails as writable otherwise.
// A deny entry takes rights away only from a later allowing entry for an
// account every token of which it certainly applies to: the very account it
// names, or, when it denies Everyone, Everyone and Authenticated Users (an
// anonymous token holds no Everyone, and any other group may count ANONYMOUS
// LOGON among its members); a deny entry that may miss some token the allow
// serves takes nothing away. An entry of a type that
// can grant rights and that this check does not know counts as granting
// every right to someone else.
// Fails with "WHERE: owned by WHO" or "WHERE: writable by WHO", WHO being
// describeSid of the account at fault.
Status judgeSecurity(const std::string& where, const ObjectSecurity& object,
                     const std::vector<std::string>& trusted, bool sharedOk);

// "Everyone (S-1-1-0)" for a well-known account, the SID alone otherwise.
std::string describeSid(std::string_view sid);

}  // namespace engine::os::acl
