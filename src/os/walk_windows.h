// SPDX-License-Identifier: MIT
// The walk of the Windows trust check (os/replaceable_windows.cc): a path
// split into its root and parts, each part opened relative to the folder
// before it, links opened as themselves and followed where they stand.
// Shared by the Windows files of this folder only.
#pragma once

#include <windows.h>
// After <windows.h>, which they need:
#include <fcntl.h>
#include <winternl.h>

#include <deque>
#include <string>
#include <vector>

#include "os/win32_windows.h"
#include "status.h"

namespace engine::os::win {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Enough to read an object's owner, list and attributes, and to open what
// is in it relative to it.
constexpr ACCESS_MASK kLook = READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// A handle as a C run-time descriptor (what ScopedFd holds), or -1.
inline int toFd(HANDLE h) {
  return h == nullptr || h == INVALID_HANDLE_VALUE ? -1 : win::descriptorOf(h, _O_RDONLY);
}

// What a walk found at one place.
struct Found {
  Handle h;
  bool isFolder = false;
  bool isLink = false;  // a reparse point that leads elsewhere
};

// The absolute form of path as the system reads it ("." and ".." are taken
// away by the text, as every lookup on Windows does), split into its root
// ("C:\\", "\\\\server\\share\\") and its parts. False for what cannot be a
// path to a file on a disk.
bool splitPath(const std::string& path, std::wstring* root, std::deque<std::wstring>* parts);

// where and part joined with a backslash.
std::string joinWin(const std::string& where, const std::wstring& part);

// Looks at what f->h is: a folder, a link (a reparse point that names another
// place: a symbolic link or a junction; others, such as the system's
// compressed files, are what they are), or a file on a disk.
Status describe(Found* f, const std::string& where);

// Opens the root of a path (a drive or a share) with access, as itself.
Status openRoot(const std::wstring& root, const std::string& where, ACCESS_MASK access, Found* f);

// Opens name in the folder held as folder, relative to it: the link at the
// name itself unless follow. disposition FILE_CREATE makes a folder (with
// security, when given). NTSTATUS of the open.
NTSTATUS openRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      bool follow, ULONG disposition, PSECURITY_DESCRIPTOR security, Handle* out);

// The errno value of a failed open's status; whether it says nothing is there.
int errnoOfStatus(NTSTATUS st);
bool isMissing(NTSTATUS st);

// Judges the object found at where for the accounts in trusted
// (acl::judgeSecurity).
Status judge(const Found& f, const std::string& where, const std::vector<std::string>& trusted,
             bool sharedOk);

// Where the link open in folder as name leads: its target opened (the link
// followed by the system, where it stands), split again into a root and
// parts, put in front of the parts still to walk.
Status followLink(HANDLE folder, const std::wstring& name, const std::string& where,
                  std::wstring* root, std::deque<std::wstring>* todo);

}  // namespace engine::os::win
