// SPDX-License-Identifier: MIT
#include "handlers/credentials.h"

#include <unistd.h>

#include <vector>

#include "json.h"
#include "os/fs.h"
#include "os/path.h"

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
                      const FolderNotice& onFolder) {
  list->reset();
  std::vector<os::DirEntry> entries;
  if (Status s = os::listDir(directory, &entries); !s.ok()) return s;
  ContentList found;
  std::string text;
  for (const os::DirEntry& entry : entries) {
    if (entry.isDirectory) {
      if (onFolder) onFolder(entry.name);
      continue;
    }
    if (Status s = os::readWholeFile(os::joinPath(directory, entry.name), &text); !s.ok()) {
      return s;
    }
    // The match is on the raw bytes of the file, not on the decoded record.
    if (text.find(url) == std::string::npos) continue;
    Content record;
    if (Status s = decodeContent(text, &record); !s.ok()) return s;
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
  (void)getCredentials(url, directory, &list, [](std::string_view name) {
    std::string notice = "Directory: ";
    notice += name;
    notice += '\n';
    (void)os::writeAll(STDERR_FILENO, notice);
  });
  writeFrame(list);
}

}  // namespace engine
