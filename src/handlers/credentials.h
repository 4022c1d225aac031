// SPDX-License-Identifier: MIT
// "GetCredentials": the credential records of a folder that match an address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "reply.h"
#include "status.h"

namespace engine {

// Told the name (not the path) of each sub-folder as the scan passes it.
using FolderNotice = std::function<void(std::string_view name)>;

// A bound on the reply a search may build: past maxReply bytes it stops.
struct ReplyBound {
  uint64_t maxReply = UINT64_MAX;
  bool reached = false;  // set when the search stopped there
};

// Scans the entries of directory in the order of their names' bytes. Each
// sub-folder is passed to onFolder and not entered; every other entry is read
// whole (links followed) and, when its text holds url as a plain substring
// (an empty url is in every text), decoded as one record. *list gets the
// records in that order, or stays absent when none matched. Any failure ends
// the scan at once and leaves *list absent; the failure is returned. With a
// bound, a record that takes the reply of the records found past
// bound->maxReply ends the scan the same way, with bound->reached set: the
// records are never held beyond that, however many files match.
Status getCredentials(const std::string& url, const std::string& directory, ContentList* list,
                      const FolderNotice& onFolder, ReplyBound* bound = nullptr);

// Decodes one credential file's text, exactly as read, into *record.
Status decodeContent(std::string_view text, Content* record);

// Replies with the matching records as a list, or null when none matched or
// the search failed. Writes "Directory: <name>\n" to standard error for each
// sub-folder passed. A list the browsers would drop (over
// kBrowserMessageLimit) is never built: the reply is null, and an error line
// says why.
void sendCredentials(const std::string& url, const std::string& directory);

}  // namespace engine
