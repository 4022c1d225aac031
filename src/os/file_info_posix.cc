// SPDX-License-Identifier: MIT
#include "os/file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace engine::os {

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

UserId realUserId() { return ::getuid(); }

Status resolvePath(const std::string& path, std::string* resolved) {
  // Let realpath allocate: PATH_MAX is not a bound every system keeps.
  char* buf = ::realpath(path.c_str(), nullptr);
  if (buf == nullptr) return Status::fromErrno("resolve " + path, errno);
  *resolved = buf;
  std::free(buf);
  return Status();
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
