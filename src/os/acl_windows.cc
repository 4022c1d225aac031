// SPDX-License-Identifier: MIT
#include "os/acl_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "os/win32_windows.h"

namespace engine::os::win {
namespace {

std::string sidText(PSID sid) {
  if (sid == nullptr || !::IsValidSid(sid)) return "";
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "";
  std::string out = narrow(text);
  ::LocalFree(text);
  return out;
}

// The SID an entry names, by the layout of its type: most hold the mask and
// the SID; the object types put flags and up to two GUIDs in between.
std::string aceSid(const ACE_HEADER* header) {
  const auto* base = reinterpret_cast<const BYTE*>(header);
  const BYTE* end = base + header->AceSize;
  const BYTE* sid = nullptr;
  switch (header->AceType) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x09: case 0x0A: case 0x0D: case 0x0E:
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
      sid = base + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
      break;
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x0B: case 0x0C: case 0x0F: case 0x10: {
      const BYTE* at = base + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
      if (at + sizeof(DWORD) > end) return "";
      DWORD flags;
      std::memcpy(&flags, at, sizeof flags);
      at += sizeof(DWORD);
      if (flags & ACE_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      sid = at;
      break;
    }
    default:
      return "";  // compound and unknown types: no account this check can name
  }
  // A SID is at least 8 bytes, and its length follows from its second byte.
  if (sid + 8 > end || sid + ::GetSidLengthRequired(sid[1]) > end) return "";
  return sidText(const_cast<BYTE*>(sid));
}

std::string systemFolderOwner() {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  const HANDLE h = ::CreateFileW(dir, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::string out;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) == ERROR_SUCCESS) {
    out = sidText(owner);
    ::LocalFree(sd);
  }
  ::CloseHandle(h);
  return out;
}

}  // namespace

Status readObjectSecurity(HANDLE h, bool isFolder, const std::string& where,
                          acl::ObjectSecurity* out) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD e = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &owner, nullptr, &dacl, nullptr, &sd);
  if (e != ERROR_SUCCESS) return Status::fromErrno("read the access-control list of " + where, errnoOf(e));
  out->owner = sidText(owner);
  out->isFolder = isFolder;
  out->hasDacl = dacl != nullptr;
  out->dacl.clear();
  if (dacl != nullptr) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace)) {
        ::LocalFree(sd);
        return Status::fromErrno("read the access-control list of " + where, errnoOf(::GetLastError()));
      }
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      acl::Ace a;
      a.type = header->AceType;
      a.flags = header->AceFlags;
      if (header->AceSize >= sizeof(ACE_HEADER) + sizeof(ACCESS_MASK)) {
        std::memcpy(&a.mask, static_cast<const BYTE*>(ace) + sizeof(ACE_HEADER), sizeof(ACCESS_MASK));
      }
      a.sid = aceSid(header);
      out->dacl.push_back(std::move(a));
    }
  }
  ::LocalFree(sd);
  return Status();
}

std::string processUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  alignas(TOKEN_USER) BYTE buf[256];
  DWORD n = 0;
  std::string out;
  if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &n)) {
    out = sidText(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid);
  }
  ::CloseHandle(token);
  return out;
}

std::vector<std::string> trustedAccounts(UserId trusted) {
  std::vector<std::string> out = acl::trustedSids(trusted == 0 ? std::string() : processUserSid());
  if (std::string owner = systemFolderOwner(); !owner.empty()) out.push_back(std::move(owner));
  return out;
}

}  // namespace engine::os::win
