// SPDX-License-Identifier: MIT
#include "os/acl_trust.h"

#include <algorithm>
#include <cstdio>

namespace engine::os::acl {
namespace {

// What an entry's type does to the rights of the account it names.
enum class Effect {
  kAllows,   // grants (conditionally or not: counted as granting)
  kDenies,   // takes rights away for every member of its account
  kNothing,  // grants nothing: audit, alarm, label, policy, filter, or a
             // deny that may not apply (object, condition)
  kUnknown,  // a type this check does not know
};

Effect effectOf(uint8_t type) {
  switch (type) {
    case kAccessAllowed:
    case 0x04:  // compound
    case 0x05:  // object
    case 0x09:  // callback (conditional)
    case 0x0B:  // callback object
      return Effect::kAllows;
    case kAccessDenied:
      return Effect::kDenies;
    case 0x06:  // denied object: only for some object types
    case 0x0A:  // denied callback: only when its condition holds
    case 0x0C:  // denied callback object
    case 0x02:
    case 0x03:
    case 0x07:
    case 0x08:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:  // audit and alarm entries
    case 0x11:  // mandatory label
    case 0x12:  // resource attribute
    case 0x13:  // scoped policy
    case 0x14:  // process trust label
    case 0x15:  // access filter: can only take rights away
      return Effect::kNothing;
    default:
      return Effect::kUnknown;
  }
}

// The specific rights a mask holds, its generic ones mapped as the file
// system maps them.
uint32_t specificRights(uint32_t mask) {
  if (mask & kGenericAll) mask |= kFileAllAccess;
  if (mask & kGenericWrite) {
    mask |= kFileWriteData | kFileAppendData | kFileWriteEa | kFileWriteAttributes | kReadControl;
  }
  return mask;
}

// Rights that let their holder replace or change the object.
constexpr uint32_t kReplaceAlways = kDelete | kWriteDac | kWriteOwner | kGenericAll | kGenericWrite;
constexpr uint32_t kReplaceFile = kReplaceAlways | kFileWriteData | kFileAppendData | kFileWriteAttributes;
constexpr uint32_t kReplaceFolder = kReplaceAlways | kFileDeleteChild;
// Rights on a folder that let their holder add entries of their own only.
constexpr uint32_t kAddToFolder = kFileWriteData | kFileAppendData | kFileWriteAttributes;

// Accounts no token holds: an entry for them only says what objects made
// below get when they inherit it.
bool isCreatorPlaceholder(std::string_view sid) { return sid == "S-1-3-0" || sid == "S-1-3-1"; }

// Whether a deny entry for Everyone certainly applies to every token that
// holds sid. Every token holds Everyone but an anonymous one (ANONYMOUS
// LOGON, unless a policy adds Everyone to it), and a group may have
// ANONYMOUS LOGON among its members (NETWORK, for one, is any network logon,
// an anonymous one included): only Everyone itself and Authenticated Users,
// which no anonymous token holds, are certain to be denied with Everyone.
bool everyoneDenyApplies(std::string_view sid) { return sid == kEveryone || sid == "S-1-5-11"; }

// The owner's own rights, for whoever owns the object (its owner was
// checked first).
constexpr std::string_view kOwnerRights = "S-1-3-4";

struct WellKnown {
  std::string_view sid;
  std::string_view name;
};
constexpr WellKnown kNames[] = {
    {"S-1-1-0", "Everyone"},
    {"S-1-3-0", "CREATOR OWNER"},
    {"S-1-3-1", "CREATOR GROUP"},
    {"S-1-3-4", "OWNER RIGHTS"},
    {"S-1-5-1", "DIALUP"},
    {"S-1-5-2", "NETWORK"},
    {"S-1-5-4", "INTERACTIVE"},
    {"S-1-5-6", "SERVICE"},
    {"S-1-5-7", "ANONYMOUS LOGON"},
    {"S-1-5-10", "SELF"},
    {"S-1-5-11", "Authenticated Users"},
    {"S-1-5-18", "SYSTEM"},
    {"S-1-5-19", "LOCAL SERVICE"},
    {"S-1-5-20", "NETWORK SERVICE"},
    {"S-1-5-32-544", "Administrators"},
    {"S-1-5-32-545", "Users"},
    {"S-1-5-32-546", "Guests"},
    {"S-1-5-32-547", "Power Users"},
    {"S-1-15-2-1", "ALL APPLICATION PACKAGES"},
    {"S-1-15-2-2", "ALL RESTRICTED APPLICATION PACKAGES"},
    {kTrustedInstaller, "TrustedInstaller"},
};

}  // namespace

std::vector<std::string> trustedSids(std::string_view userSid) {
  std::vector<std::string> out{std::string(kLocalSystem), std::string(kAdministrators),
                               std::string(kTrustedInstaller)};
  if (!userSid.empty()) out.emplace_back(userSid);
  return out;
}

std::string describeSid(std::string_view sid) {
  if (sid.empty()) return "an account that cannot be read";
  for (const WellKnown& w : kNames) {
    if (w.sid == sid) return std::string(w.name) + " (" + std::string(sid) + ")";
  }
  return std::string(sid);
}

Status judgeSecurity(const std::string& where, const ObjectSecurity& object,
                     const std::vector<std::string>& trusted, bool sharedOk) {
  auto isTrusted = [&trusted](std::string_view sid) {
    return !sid.empty() && std::find(trusted.begin(), trusted.end(), sid) != trusted.end();
  };
  if (!isTrusted(object.owner)) {
    return Status::failure(where + ": owned by " +
                           (object.owner.empty() ? std::string("no one") : describeSid(object.owner)));
  }
  if (!object.hasDacl) {
    return Status::failure(where + ": writable by " + describeSid(kEveryone) +
                           ": it has no access-control list");
  }
  const uint32_t replace = object.isFolder ? kReplaceFolder : kReplaceFile;
  // Rights a deny entry met so far takes away from everyone, and from the
  // members of one account.
  uint32_t deniedToAll = 0;
  std::vector<std::pair<std::string, uint32_t>> deniedTo;
  std::string addsEntries;  // the first account that may add to the folder
  for (const Ace& ace : object.dacl) {
    if (ace.flags & kInheritOnly) continue;
    const Effect effect = effectOf(ace.type);
    if (effect == Effect::kNothing) continue;
    if (effect == Effect::kUnknown) {
      char type[8];
      std::snprintf(type, sizeof type, "0x%02x", ace.type);
      return Status::failure(where + ": writable by " + describeSid(ace.sid) +
                             " through an access-control entry of unknown type " + type);
    }
    const uint32_t rights = specificRights(ace.mask);
    if (effect == Effect::kDenies) {
      if (ace.sid == kEveryone) {
        deniedToAll |= rights;
      } else if (!ace.sid.empty()) {
        deniedTo.emplace_back(ace.sid, rights);
      }
      continue;
    }
    if (isTrusted(ace.sid) || isCreatorPlaceholder(ace.sid) || ace.sid == kOwnerRights) continue;
    uint32_t granted = everyoneDenyApplies(ace.sid) ? rights & ~deniedToAll : rights;
    for (const auto& [sid, denied] : deniedTo) {
      if (sid == ace.sid) granted &= ~denied;
    }
    if (granted & replace) return Status::failure(where + ": writable by " + describeSid(ace.sid));
    if (object.isFolder && (granted & kAddToFolder) && addsEntries.empty()) {
      addsEntries = describeSid(ace.sid);
    }
  }
  if (!addsEntries.empty() && !sharedOk) return Status::failure(where + ": writable by " + addsEntries);
  return Status();
}

}  // namespace engine::os::acl
