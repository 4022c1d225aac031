// SPDX-License-Identifier: MIT
// The file system on Windows. Paths are UTF-8 inside the engine and UTF-16
// at the system's calls; either slash separates parts. Nothing is ever
// opened by a name the system maps to a device (CON, NUL, COM1, \\.\...),
// and whatever is opened for its content must be a file on a disk (not a
// pipe, a console or a device reached through a link) before a byte of it
// is read. Links (reparse points) are looked at, never followed, by reads.
#include <windows.h>
// After <windows.h>, which they need:
#include <fcntl.h>
#include <io.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>

#include "os/fs.h"
#include "os/fs_internal_windows.h"
#include "os/scoped_fd.h"
#include "os/win32_windows.h"

namespace engine::os {

namespace {

using namespace winfs;  // the helpers both halves share

// What kindOf gives for something that is not read as a file.
constexpr int kRefusedType = -1;

// What an open handle is: 0 for a regular file on a disk, EISDIR for a
// folder, -1 (kRefusedType) for anything else (a link, a pipe, a device).
int kindOf(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return kRefusedType;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return lastErrno();
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kRefusedType;
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
  return 0;
}

Status readFailed(std::string* contents, const char* step, const std::string& shown, int err) {
  contents->clear();
  std::string context = step;
  context += ' ';
  context += shown;
  if (err == kRefusedType) return Status::failure(context + ": not a regular file");
  return Status::fromErrno(context, err);
}

// Reads the file held open as h, which kindOf has not looked at yet.
Status readOpened(HANDLE h, const std::string& shown, std::string* contents) {
  if (int kind = kindOf(h); kind != 0) {
    return readFailed(contents, kind == EISDIR ? "read" : "open", shown, kind);
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(h, &size)) return readFailed(contents, "read", shown, lastErrno());
  if (size.QuadPart > static_cast<LONGLONG>(kMaxFileBytes)) {
    return readFailed(contents, "read", shown, EFBIG);
  }
  contents->resize(static_cast<size_t>(size.QuadPart));
  size_t got = 0;
  for (;;) {
    if (got == contents->size()) {
      // The file may have grown since its size was taken: read on, bounded.
      if (contents->size() >= kMaxFileBytes) {
        char probe;
        DWORD n = 0;
        if (::ReadFile(h, &probe, 1, &n, nullptr) && n == 0) break;
        return readFailed(contents, "read", shown, EFBIG);
      }
      contents->resize(std::min(kMaxFileBytes, contents->size() + 65536));
    }
    const DWORD room = static_cast<DWORD>(std::min<size_t>(contents->size() - got, 1 << 30));
    DWORD n = 0;
    if (!::ReadFile(h, contents->data() + got, room, &n, nullptr)) {
      return readFailed(contents, "read", shown, lastErrno());
    }
    if (n == 0) break;
    got += n;
  }
  contents->resize(got);
  return Status();
}

// Opens path for reading without following a link at its end and without
// the sharing that would keep others from the file.
HANDLE openForRead(const std::wstring& wide, DWORD extraFlags) {
  return ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | extraFlags, nullptr);
}

}  // namespace

// Whether the nearest part of path that exists, above its last part, is
// something other than a folder.
bool partIsFile(const std::wstring& path) {
  std::wstring part = path;
  for (;;) {
    const size_t slash = part.find_last_of(L"/\\");
    if (slash == std::wstring::npos || slash == 0) return false;
    part.resize(slash);
    // Up to the root of a drive ("C:") or a share: those are folders.
    if (part.size() <= 2 || part.back() == L':') return false;
    const DWORD attrs = ::GetFileAttributesW(part.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) return !(attrs & FILE_ATTRIBUTE_DIRECTORY);
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return false;
  }
}

Status statPath(const std::string& path) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("stat " + path, e);
  // Opened for its attributes only, following links: what the path leads to.
  win::Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.valid()) return Status();
  const DWORD err = ::GetLastError();
  // "Path not found" also when a part of the path is a file: that is no
  // absence but ENOTDIR, as the other systems report it.
  if (err == ERROR_PATH_NOT_FOUND && partIsFile(wide)) return Status::fromErrno("stat " + path, ENOTDIR);
  return Status::fromErrno("stat " + path, win::errnoOf(err));
}

Status lstatPath(const std::string& path) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("stat " + path, e);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return Status::fromErrno("stat " + path, lastErrno());
  }
  return Status();
}

Status openFolder(const std::string& path, int* fd) {
  *fd = -1;
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("open " + path, e);
  win::Handle h(::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Status::fromErrno("open " + path, lastErrno());
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return Status::fromErrno("open " + path, lastErrno());
  }
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::fromErrno("open " + path, ENOTDIR);
  *fd = win::descriptorOf(h.release(), _O_RDONLY);
  if (*fd < 0) return Status::fromErrno("open " + path, EMFILE);
  return Status();
}

Status listDir(const std::string& path, std::vector<DirEntry>* entries) {
  int fd = -1;
  if (Status s = openFolder(path, &fd); !s.ok()) {
    entries->clear();
    return s;
  }
  const ScopedFd folder(fd);
  return listDirAt(folder.get(), path, entries);
}

Status listDirAt(int folderFd, const std::string& path, std::vector<DirEntry>* entries) {
  entries->clear();
  const HANDLE h = win::handleOf(folderFd);
  if (h == INVALID_HANDLE_VALUE) return Status::fromErrno("open " + path, EBADF);
  alignas(8) char buf[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS cls = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(h, cls, buf, sizeof buf)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_NO_MORE_FILES) break;
      entries->clear();
      return Status::fromErrno("readdirent " + path, win::errnoOf(err));
    }
    cls = FileFullDirectoryInfo;
    const char* at = buf;
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        DirEntry e;
        e.name = win::narrow(name);
        const DWORD a = info->FileAttributes;
        const bool link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        e.isDirectory = !link && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.isRegular = !link && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
        entries->push_back(std::move(e));
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return Status();
}

Status readWholeFile(const std::string& path, std::string* contents) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) {
    return readFailed(contents, "open", path, e == EINVAL && !hasZeroByte(path) ? kRefusedType : e);
  }
  win::Handle h(openForRead(wide, 0));
  if (!h.valid()) {
    // A folder opens only with the backup flag: tell it apart.
    const DWORD err = ::GetLastError();
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      return readFailed(contents, "read", path, EISDIR);
    }
    return readFailed(contents, "open", path, win::errnoOf(err));
  }
  return readOpened(h.get(), path, contents);
}

Status readWholeFileAt(int folderFd, const DirEntry& entry, const std::string& folderPath,
                       std::string* contents) {
  const std::string shown = folderPath + "/" + entry.name;
  if (hasZeroByte(entry.name) || entry.name.find_first_of("/\\") != std::string::npos ||
      entry.name.empty() || entry.name == "." || entry.name == "..") {
    return readFailed(contents, "open", shown, EINVAL);
  }
  const HANDLE folder = win::handleOf(folderFd);
  if (folder == INVALID_HANDLE_VALUE) return readFailed(contents, "open", shown, EBADF);
  // Opened by the system's own call relative to the folder held open: the
  // name is taken as it is (a file named CON.json is that file, never the
  // console), and a link at the name is opened as itself, then refused.
  std::wstring name = win::widen(entry.name);
  UNICODE_STRING us;
  us.Buffer = name.data();
  us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE opened = nullptr;
  const NTSTATUS st = ::NtCreateFile(&opened, FILE_GENERIC_READ, &oa, &io, nullptr, 0, kShareAll,
                                     FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                                         FILE_OPEN_REPARSE_POINT,
                                     nullptr, 0);
  if (st < 0) {
    const DWORD err = ::RtlNtStatusToDosError(st);
    if (st == static_cast<NTSTATUS>(0xC00000BAL)) return readFailed(contents, "read", shown, EISDIR);
    return readFailed(contents, "open", shown, win::errnoOf(err));
  }
  const win::Handle h(opened);
  return readOpened(h.get(), shown, contents);
}

// readWholeFileAt opens a link at the name as itself and refuses it.
Status readEntryAt(int folderFd, const std::string& name, const std::string& path,
                   std::string* contents) {
  const size_t slash = path.find_last_of("/\\");
  return readWholeFileAt(folderFd, DirEntry{name, false, false},
                         slash == std::string::npos ? std::string() : path.substr(0, slash),
                         contents);
}

Status readFull(int fd, char* buf, size_t size) {
  const HANDLE h = win::handleOf(fd);
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - got, 1 << 30));
    if (!::ReadFile(h, buf + got, chunk, &n, nullptr)) {
      const DWORD err = ::GetLastError();
      // The writing end of a pipe was closed: the end of the input.
      if (err != ERROR_BROKEN_PIPE) return Status::fromErrno("read", win::errnoOf(err));
      n = 0;
    }
    if (n == 0) return got == 0 ? Status::endOfInput() : Status::failure("unexpected EOF");
    got += n;
  }
  return Status();
}

Status writeAll(int fd, std::string_view data) {
  const HANDLE h = win::handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return Status::fromErrno("write", EBADF);
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
    if (!::WriteFile(h, data.data(), chunk, &n, nullptr)) {
      const DWORD err = ::GetLastError();
      // Whoever read the pipe has gone away (the browser): nothing written
      // now can reach anyone, so the process ends here, as a broken pipe
      // ends it elsewhere.
      if (err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE) {
        ::TerminateProcess(::GetCurrentProcess(), win::kBrokenPipeExitCode);
      }
      // A handle not open for writing fails as a closed descriptor does.
      return Status::fromErrno("write", err == ERROR_ACCESS_DENIED ? EBADF : win::errnoOf(err));
    }
    data.remove_prefix(n);
  }
  return Status();
}

}  // namespace engine::os
