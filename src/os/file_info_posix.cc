// SPDX-License-Identifier: MIT
#include "os/file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace engine::os {
namespace {

std::string octal(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Walks resolved and each folder above it; a part fails when someone other
// than root or `owner` owns it, or when group or others may write it (a
// sticky folder excepted).
Status checkChain(const std::string& path, uid_t owner) {
  std::string resolved;
  if (Status s = resolvePath(path, &resolved); !s.ok()) return s;
  std::string part = resolved;
  for (;;) {
    struct stat st;
    if (::lstat(part.c_str(), &st) != 0) return Status::fromErrno("stat " + part, errno);
    const bool folder = S_ISDIR(st.st_mode);
    if (st.st_uid != 0 && st.st_uid != owner) {
      return Status::failure(part + " is owned by uid " + std::to_string(st.st_uid));
    }
    const bool sticky = folder && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
      return Status::failure(part + " is writable by " +
                             ((st.st_mode & S_IWOTH) != 0 ? "others" : "its group") + " (mode " +
                             octal(st.st_mode) + ")");
    }
    if (part == "/") return Status();
    const size_t slash = part.rfind('/');
    part = slash == 0 ? "/" : part.substr(0, slash);
  }
}

}  // namespace

Status fileInfo(const std::string& path, bool followLinks, FileInfo* info) {
  struct stat st;
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return Status::fromErrno("stat " + path, errno);
  if (S_ISREG(st.st_mode)) {
    info->type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info->type = FileType::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info->type = FileType::kLink;
  } else {
    info->type = FileType::kOther;
  }
  info->mode = st.st_mode & 07777;
  info->owner = st.st_uid;
  return Status();
}

bool mayExecute(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

uid_t realUserId() { return ::getuid(); }

Status resolvePath(const std::string& path, std::string* resolved) {
  // Let realpath allocate: PATH_MAX is not a bound every system keeps.
  char* buf = ::realpath(path.c_str(), nullptr);
  if (buf == nullptr) return Status::fromErrno("resolve " + path, errno);
  *resolved = buf;
  std::free(buf);
  return Status();
}

Status checkOnlyRootCanReplace(const std::string& path) { return checkChain(path, 0); }

Status checkOnlyOwnerCanReplace(const std::string& path, uid_t owner) {
  return checkChain(path, owner);
}

Status makeTempFolder(std::string* path) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = (base != nullptr && *base != '\0') ? base : "/tmp";
  tmpl += "/vaultquillctl.XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return Status::fromErrno("mkdtemp " + tmpl, errno);
  *path = tmpl;
  return Status();
}

}  // namespace engine::os
