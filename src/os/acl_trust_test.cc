// SPDX-License-Identifier: MIT
#include "os/acl_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/replaceable.h"

namespace engine::os::acl {
namespace {

// Feeds hand-built owners and access-control lists to judgeSecurity and checks the verdict, so no
// real file or Windows call is involved. Each object is judged under the path "P", which starts
// the expected failure text. The first test is a table run with the strictest settings, no user
// account trusted and no sharing allowed; the other two vary sharedOk and the trusted user. Lists
// are read in order, so the position of a deny entry relative to an allow is part of what a row
// tests.
constexpr char kUsers[] = "S-1-5-32-545";
// Besides Everyone itself, this is the one account from which a deny for Everyone takes rights
// away.
constexpr char kAuthenticated[] = "S-1-5-11";
// Differs from kOther in the last number alone; trust compares whole SID strings, so a shared
// prefix counts for nothing.
constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char kOther[] = "S-1-5-21-1004336348-1177238915-682003330-1002";

// Holds none of the bits judgeSecurity looks for: the low byte 0xA9 lacks write data (0x2), append
// (0x4) and delete child (0x40), and the upper bits lack DELETE, WRITE_DAC and WRITE_OWNER.
constexpr uint32_t kReadExecute = 0x001200A9;
// Contains DELETE (0x10000), write data, append and write attributes, but not delete child,
// WRITE_DAC or WRITE_OWNER. DELETE alone is enough to fail a file or a folder.
constexpr uint32_t kModify = 0x001301BF;

// The mask comes before the flags here, the reverse of their order in Ace, so that flags can
// default to 0: an entry that applies to the object itself.
Ace allow(const char* sid, uint32_t mask, uint8_t flags = 0) { return Ace{kAccessAllowed, flags, mask, sid}; }
Ace deny(const char* sid, uint32_t mask, uint8_t flags = 0) { return Ace{kAccessDenied, flags, mask, sid}; }

// What an administrator's install gets: the system and administrators in
// full, users read and run.
std::vector<Ace> adminOnly() {
  // The first two entries are skipped as trusted and the third grants nothing that replaces, so
  // this list passes alone and any failure in a row built on it comes from the owner or the added
  // entry.
  return {allow("S-1-5-18", kFileAllAccess), allow("S-1-5-32-544", kFileAllAccess),
          allow(kUsers, kReadExecute)};
}

// Works on a copy and appends at the end. A deny added this way would come after the allows and
// take nothing from them, which is why rows about deny entries spell out their own list.
std::vector<Ace> plus(std::vector<Ace> list, const Ace& ace) {
  list.push_back(ace);
  return list;
}

TEST(AclTrustTest, JudgesOwnerAndEntries) {
  const std::string kWritableBy = "P: writable by ";
  struct Case {
    const char* what;
    // Braced in field order: owner, isFolder, hasDacl, dacl. The two booleans are easy to swap,
    // and the second decides whether the list is looked at.
    ObjectSecurity object;
    std::string want;  // "" for success
  };
  // Deny rows turn on what is left of the mask. Denying Users 0x2 and then allowing them 0x10002
  // leaves 0x10000, DELETE, so the file fails. Denying Everyone 0x106 and then allowing
  // Authenticated Users 0x6 leaves 0 and passes, but the same pair with Users fails, since the
  // deny is not certain to reach all of them. The unknown type fails although its mask only reads,
  // because the type is judged before the mask.
  const Case kCases[] = {
      {"admin-only file", {"S-1-5-32-544", false, true, adminOnly()}, ""},
      {"admin-only folder", {"S-1-5-18", true, true, adminOnly()}, ""},
      {"owned by the installer service", {std::string(kTrustedInstaller), false, true, adminOnly()}, ""},
      {"untrusted owner", {kOther, false, true, adminOnly()}, "P: owned by " + std::string(kOther)},
      {"owner of a well-known name", {kUsers, true, true, adminOnly()},
       "P: owned by Users (S-1-5-32-545)"},
      {"no owner", {"", false, true, adminOnly()}, "P: owned by no one"},
      {"null list", {"S-1-5-18", false, false, {}},
       kWritableBy + "Everyone (S-1-1-0): it has no access-control list"},
      {"empty list grants nothing", {"S-1-5-18", true, true, {}}, ""},
      {"users write data", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kFileWriteData))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"authenticated users append", {"S-1-5-18", false, true, plus(adminOnly(), allow(kAuthenticated, kFileAppendData))},
       kWritableBy + "Authenticated Users (S-1-5-11)"},
      {"everyone modify", {"S-1-5-18", false, true, plus(adminOnly(), allow("S-1-1-0", kModify))},
       kWritableBy + "Everyone (S-1-1-0)"},
      {"users delete the file", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kDelete))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"users rewrite the list", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kWriteDac))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"users take ownership", {"S-1-5-18", true, true, plus(adminOnly(), allow(kUsers, kWriteOwner))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"generic all", {"S-1-5-18", false, true, plus(adminOnly(), allow(kOther, kGenericAll))},
       kWritableBy + kOther},
      {"generic write", {"S-1-5-18", true, true, plus(adminOnly(), allow(kOther, kGenericWrite))},
       kWritableBy + kOther},
      {"write attributes make a file a link", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kFileWriteAttributes))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"extended attributes replace nothing", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kFileWriteEa))}, ""},
      {"users delete children", {"S-1-5-18", true, true, plus(adminOnly(), allow(kUsers, kFileDeleteChild))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"delete-child means nothing on a file", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kFileDeleteChild))}, ""},
      {"users add files, not shared", {"S-1-5-18", true, true, plus(adminOnly(), allow(kUsers, kFileWriteData))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"users add folders, not shared", {"S-1-5-18", true, true, plus(adminOnly(), allow(kAuthenticated, kFileAppendData))},
       kWritableBy + "Authenticated Users (S-1-5-11)"},
      {"inherit-only entry ignored", {"S-1-5-18", true, true,
        plus(adminOnly(), allow(kAuthenticated, kModify, kObjectInherit | kContainerInherit | kInheritOnly))}, ""},
      {"inherited entry counts", {"S-1-5-18", false, true, plus(adminOnly(), allow(kUsers, kModify, kInherited))},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"creator owner only reaches what inherits it", {"S-1-5-18", true, true, plus(adminOnly(), allow("S-1-3-0", kFileAllAccess))}, ""},
      {"owner rights: the owner is trusted", {"S-1-5-18", true, true, plus(adminOnly(), allow("S-1-3-4", kFileAllAccess))}, ""},
      // A deny for Everyone misses an anonymous token, which holds no
      // Everyone, and so every group that may count ANONYMOUS LOGON in.
      {"deny everyone, allow anonymous logon in full", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kFileAllAccess | kGenericAll | kGenericWrite), allow("S-1-5-7", kFileAllAccess)}},
       kWritableBy + "ANONYMOUS LOGON (S-1-5-7)"},
      {"deny everyone, allow users", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kFileWriteData | kFileAppendData | kFileWriteAttributes), allow(kUsers, kFileWriteData | kFileAppendData)}},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"deny everyone, allow network logons", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kModify), allow("S-1-5-2", kModify)}}, kWritableBy + "NETWORK (S-1-5-2)"},
      {"deny everyone, allow an account that may be a group", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kModify), allow(kOther, kModify)}}, kWritableBy + kOther},
      {"deny everyone, allow authenticated users", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kFileWriteData | kFileAppendData | kFileWriteAttributes), allow(kAuthenticated, kFileWriteData | kFileAppendData)}}, ""},
      {"deny everyone, allow everyone", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kModify), allow("S-1-1-0", kModify)}}, ""},
      {"deny anonymous logon, allow it", {"S-1-5-18", false, true,
        {deny("S-1-5-7", kFileAllAccess), allow("S-1-5-7", kFileAllAccess)}}, ""},
      {"deny everyone part of what authenticated users get", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kFileWriteData), allow(kAuthenticated, kFileWriteData | kDelete)}},
       kWritableBy + "Authenticated Users (S-1-5-11)"},
      {"deny the same account before allow", {"S-1-5-18", false, true,
        {deny(kUsers, kModify), allow(kUsers, kModify)}}, ""},
      {"deny covers part of the allow", {"S-1-5-18", false, true,
        {deny(kUsers, kFileWriteData), allow(kUsers, kFileWriteData | kDelete)}},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"deny of another group may miss members", {"S-1-5-18", false, true,
        {deny(kUsers, kModify), allow(kAuthenticated, kModify)}},
       kWritableBy + "Authenticated Users (S-1-5-11)"},
      {"deny after allow comes too late", {"S-1-5-18", false, true,
        {allow(kUsers, kModify), deny("S-1-1-0", kModify)}},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"inherit-only deny takes nothing away", {"S-1-5-18", false, true,
        {deny("S-1-1-0", kModify, kInheritOnly | kObjectInherit), allow(kUsers, kModify)}},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"conditional allow counts", {"S-1-5-18", false, true, {Ace{0x09, 0, kModify, kUsers}}},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"conditional deny takes nothing away", {"S-1-5-18", false, true,
        {Ace{0x0A, 0, kModify, "S-1-1-0"}, allow(kUsers, kModify)}},
       kWritableBy + "Users (S-1-5-32-545)"},
      {"audit and label entries grant nothing", {"S-1-5-18", false, true,
        {Ace{0x02, 0, kModify, kUsers}, Ace{0x11, 0, 0x1, "S-1-16-12288"}}}, ""},
      {"unknown type", {"S-1-5-18", false, true, plus(adminOnly(), Ace{0x42, 0, kReadExecute, kUsers})},
       kWritableBy + "Users (S-1-5-32-545) through an access-control entry of unknown type 0x42"},
      {"unreadable account", {"S-1-5-18", false, true, plus(adminOnly(), allow("", kFileWriteData))},
       kWritableBy + "an account that cannot be read"},
      {"read and run only", {"S-1-5-18", false, true, plus(adminOnly(), allow("S-1-1-0", kReadExecute | kGenericRead | kGenericExecute))}, ""},
  };
  for (const Case& c : kCases) {
    // The empty user SID leaves just the three built-in trusted accounts. With sharedOk false, a
    // folder where others may merely add entries fails too, but only once the whole list has been
    // read.
    const Status s = judgeSecurity("P", c.object, trustedSids(""), false);
    if (c.want.empty()) {
      EXPECT_TRUE(s.ok()) << c.what << ": " << s.text();
    } else {
      // Comparing the whole text also pins which account is blamed and any reason after it. The
      // path must still be recovered when a second colon follows, as in the row without a list.
      EXPECT_EQ(s.text(), c.want) << c.what;
      // The path at fault is found again in the text, as elsewhere.
      EXPECT_EQ(culpritOf(s), "P") << c.what;
    }
  }
}

TEST(AclTrustTest, AFolderOthersMayOnlyAddToPassesAsShared) {
  // C:\ and C:\ProgramData let users add entries of their own, but neither
  // remove nor rename anyone else's.
  const std::vector<Ace> root = {allow("S-1-5-32-544", kFileAllAccess, 0x03),
                                 allow("S-1-5-18", kFileAllAccess, 0x03),
                                 allow(kUsers, kReadExecute, 0x03),
                                 allow(kAuthenticated, kModify, 0x0B),
                                 allow(kAuthenticated, kFileAppendData)};
  // The GENERIC_ALL entry carries 0x0B, which includes inherit-only (0x08), so it does not apply
  // to the folder itself. The last entry has 0x02 without that bit and does apply: its mask 0x116
  // adds entries but holds nothing that replaces a folder. In the list above, the append entry
  // with no flags plays the same part.
  const std::vector<Ace> programData = {
      allow("S-1-5-18", kFileAllAccess, 0x03), allow("S-1-5-32-544", kFileAllAccess, 0x03),
      allow("S-1-3-0", kGenericAll, 0x0B), allow(kUsers, kReadExecute, 0x03),
      allow(kUsers, kFileWriteData | kFileAppendData | kFileWriteEa | kFileWriteAttributes, 0x02)};
  for (const auto* list : {&root, &programData}) {
    const ObjectSecurity folder{"S-1-5-18", true, true, *list};
    EXPECT_TRUE(judgeSecurity("P", folder, trustedSids(""), true).ok());
    // Same folder and same list: only the sharedOk argument turns the remembered add-only account
    // into a failure.
    EXPECT_FALSE(judgeSecurity("P", folder, trustedSids(""), false).ok());
    // The same rights on a file let users rewrite it.
    const ObjectSecurity file{"S-1-5-18", false, true, *list};
    // sharedOk has no effect on a file. There, write data, append and write attributes count as
    // replacing, so the scan fails at the first entry that grants one of them to Users or
    // Authenticated Users.
    EXPECT_FALSE(judgeSecurity("P", file, trustedSids(""), true).ok());
  }
  // Delete-child is never shared.
  const ObjectSecurity open{"S-1-5-18", true, true, plus(programData, allow(kUsers, kFileDeleteChild))};
  // Users already have an add-only entry earlier in this list. Meeting it must not end the scan,
  // or the later delete-child entry, which fails whatever sharedOk says, would be missed.
  EXPECT_EQ(judgeSecurity("P", open, trustedSids(""), true).text(), "P: writable by Users (S-1-5-32-545)");
}

TEST(AclTrustTest, AUserTrustsTheirOwnFilesOnly) {
  // The user is both the owner and the holder of a full-access entry, so trusting the account has
  // to cover both checks. Without that trust the owner check fails first, and the text says "owned
  // by" rather than "writable by".
  const ObjectSecurity mine{kUser, false, true, plus(adminOnly(), allow(kUser, kFileAllAccess))};
  EXPECT_TRUE(judgeSecurity("P", mine, trustedSids(kUser), false).ok());
  // Elevated, the user's own account is no longer enough.
  EXPECT_EQ(judgeSecurity("P", mine, trustedSids(""), false).text(), std::string("P: owned by ") + kUser);
  // Here the owner is trusted in both calls, which isolates the entry: kModify for the user is
  // skipped when the user is trusted and fails the file when not.
  const ObjectSecurity admins{"S-1-5-32-544", false, true, plus(adminOnly(), allow(kUser, kModify))};
  EXPECT_TRUE(judgeSecurity("P", admins, trustedSids(kUser), false).ok());
  EXPECT_FALSE(judgeSecurity("P", admins, trustedSids(""), false).ok());
  // Trusting the owner does not extend to accounts the owner lets in: write data for kOther still
  // fails.
  const ObjectSecurity others{kUser, false, true, plus(adminOnly(), allow(kOther, kFileWriteData))};
  EXPECT_EQ(judgeSecurity("P", others, trustedSids(kUser), false).text(),
            std::string("P: writable by ") + kOther);
}

}  // namespace
}  // namespace engine::os::acl
