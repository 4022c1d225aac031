// SPDX-License-Identifier: MIT
// "GetCredentials": the credential records of a folder that match an address.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "reply.h"
#include "status.h"

namespace engine {

// Told the name (not the path) of each sub-folder as the scan passes it.
using FolderNotice = std::function<void(std::string_view name)>;

// Scans the entries of directory in the order of their names' bytes. Each
// sub-folder is passed to onFolder and not entered; every other entry is read
// whole (links followed) and, when its text holds url as a plain substring
// (an empty url is in every text), decoded as one record. *list gets the
// records in that order, or stays absent when none matched. Any failure ends
// the scan at once and leaves *list absent; the failure is returned.
Status getCredentials(const std::string& url, const std::string& directory, ContentList* list,
                      const FolderNotice& onFolder);

// Decodes one credential file's text, exactly as read, into *record.
Status decodeContent(std::string_view text, Content* record);

// Replies with the matching records as a list, or null when none matched or
// the search failed. Writes "Directory: <name>\n" to standard error for each
// sub-folder passed.
void sendCredentials(const std::string& url, const std::string& directory);

}  // namespace engine
