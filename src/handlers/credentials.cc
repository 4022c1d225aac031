// SPDX-License-Identifier: MIT
#include "handlers/credentials.h"

#include <unistd.h>

#include <vector>

#include "byte_search.h"
#include "json.h"
#include "logger.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/scoped_fd.h"

namespace engine {

Status decodeContent(std::string_view text, Content* record) {
  const json::Field fields[] = {
      {"url", &record->url},
      {"label", &record->label},
      {"credentials", &record->credentials},
  };
  return json::decodeObject(text, fields);
}

Status getCredentials(const std::string& url, const std::string& directory, ContentList* list,
                      const FolderNotice& onFolder, ReplyBound* bound) {
  list->reset();
  // The folder is opened once, and each entry is read relative to it: what
  // is read is what was listed, wherever the path leads meanwhile, and no
  // path longer than the folder's own is formed.
  int fd = -1;
  if (Status s = os::openFolder(directory, &fd); !s.ok()) return s;
  const os::ScopedFd folder(fd);
  std::vector<os::DirEntry> entries;
  if (Status s = os::listDirAt(folder.get(), directory, &entries); !s.ok()) return s;
  ContentList found;
  ContentListSize replySize;
  std::string text;
  for (const os::DirEntry& entry : entries) {
    if (entry.isDirectory) {
      if (onFolder) onFolder(entry.name);
      continue;
    }
    if (Status s = os::readWholeFileAt(folder.get(), entry, directory, &text); !s.ok()) return s;
    // The match is on the raw bytes of the file, not on the decoded record.
    // Most files do not match: a search that stops at each place the
    // address's first byte occurs would stop at every "h" of a long key.
    if (!containsBytes(text, url)) continue;
    Content record;
    if (Status s = decodeContent(text, &record); !s.ok()) return s;
    if (bound != nullptr) {
      replySize.add(record);
      if (replySize.size() > bound->maxReply) {
        bound->reached = true;
        return Status::failure("the records found make a reply of more than " +
                               std::to_string(bound->maxReply) + " bytes");
      }
    }
    if (!found) found.emplace();
    found->push_back(std::move(record));
  }
  *list = std::move(found);
  return Status();
}

void sendCredentials(const std::string& url, const std::string& directory) {
  ContentList list;
  // A failed search and one that found nothing both reply null; the failure
  // is not logged, as its text could come from a credential file.
  ReplyBound bound{kBrowserMessageLimit};
  (void)getCredentials(
      url, directory, &list,
      [](std::string_view name) {
        std::string notice = "Directory: ";
        notice += name;
        notice += '\n';
        (void)os::writeAll(STDERR_FILENO, notice);
      },
      &bound);
  // Both browsers drop a larger reply and report a broken channel; null tells
  // the extension "nothing found", and the line tells the user why.
  if (bound.reached) {
    logger::logf(logger::Level::kError, nullptr,
                 "The records found make a reply of more than %llu bytes, the limit of the "
                 "browsers: replying null",
                 static_cast<unsigned long long>(kBrowserMessageLimit));
  }
  writeFrame(list);
}

}  // namespace engine
