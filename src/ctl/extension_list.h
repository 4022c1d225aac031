// SPDX-License-Identifier: MIT
// The extension list of a manifest ("allowed_origins" or
// "allowed_extensions"): which ids it holds beside the built-in ones, which
// it admits, and how to keep them when the manifest is written again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser_table.h"
#include "ctl/context.h"

namespace engine::ctl {

// The ids a list holds, in the form -c and -m take them (a Chrome origin
// becomes its 32 letters); items that are not an id are left out.
std::vector<std::string> listedIds(BrowserKind kind, const std::vector<std::string>& items);

// The ids that are not built in, each once, in order.
std::vector<std::string> ownIds(BrowserKind kind, const std::vector<std::string>& ids);

// " -c ID" (Chrome) or " -m ID" (Firefox) for each id.
std::string idArguments(BrowserKind kind, const std::vector<std::string>& ids);

// True when the list lets the extension with this id (32 letters for
// Chrome) start the host: the browsers look for an exact entry.
bool admits(BrowserKind kind, const std::vector<std::string>& items, const std::string& id);

// The list for a person: "the built-in extensions", "the built-in
// extensions and ID", "the built-in extensions except ID, and ID", "only ID"
// or "no extension".
std::string describeList(BrowserKind kind, const std::vector<std::string>& items);

// The list of the manifest file, under the key of kind; nullopt when the
// file cannot be read, is not a JSON object or has no list of texts there.
std::optional<std::vector<std::string>> readManifestList(const std::string& file,
                                                         BrowserKind kind);

// Every place a manifest of this host for a browser of kind may be, in
// table order, per user before system-wide.
std::vector<std::string> manifestFiles(const Context& ctx, BrowserKind kind);

// The ids a rewrite of the manifest file (of kind) must keep: its own ids
// when its list can be read, else those its text still shows (a manifest
// damaged by hand), else those of every readable manifest among others, in
// order.
std::vector<std::string> idsToKeep(BrowserKind kind, const std::string& file,
                                   const std::vector<std::string>& others);

// What register keeps when it writes the manifest file again: the ids its
// list held beside the built-in ones, with a note saying so appended to
// *note. A list that cannot be read is not guessed at: the note then names
// the ids its text still shows (else those the manifests among others
// allow) that are not among given, for the user to add. folderFd >= 0: file is
// read as its last part in that open folder, the one the new manifest is then
// written into; as root only the regular file standing there itself (a link
// is what the write replaces, not what it leads to). Every file is read
// through ctl/privileged_io.h.
std::vector<std::string> keepOnRewrite(BrowserKind kind, const std::string& file,
                                       const std::vector<std::string>& given,
                                       const std::vector<std::string>& others, std::string* note,
                                       int folderFd = -1);

}  // namespace engine::ctl
