// SPDX-License-Identifier: MIT
// "GetCredentials": the credential records of a folder that match an address.
#pragma once

#include <string>

#include "reply.h"
#include "status.h"

namespace engine {

void sendCredentials(const std::string& url, const std::string& directory);
Status getCredentials(const std::string& url, const std::string& directory, ContentList* list);

}  // namespace engine
