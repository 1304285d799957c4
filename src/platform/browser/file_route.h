// The answer to a request for a local file: the file that the whole path,
// percent-encoded as one component, names within the local-file scope (the
// current library), whole or one byte range, never a folder, and with no
// header that would let another origin read it.  The browser mode's asset
// route and the window's media route answer with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/http_server.h"
#include "platform/local_files.h"

namespace mirelda::platform::http {

// `root` is the served folder (none: every file is refused); `range_header`
// the request's Range field, empty when absent.
Response local_file_response(const std::optional<std::string>& root,
                             const std::vector<PrivateFolder>& private_folders, std::string_view encoded,
                             const std::string& range_header);

}  // namespace mirelda::platform::http
