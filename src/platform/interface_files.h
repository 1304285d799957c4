// Serving the embedded interface files on the page's own origin: the path
// rules (trailing slash, percent-decoding, the ".html" and "/index.html"
// tries, the fall-back to the index page) shared by every window backend.
#pragma once

#include <string>
#include <string_view>

#include "platform/window.h"

namespace mirelda::platform {

struct InterfaceResponse {
    int status = 200;
    std::string content_type;
    std::string body;
};

// `url_path` is the request's path as it arrived (still percent-encoded,
// without the query).  Every path that names no file gets the index page.
InterfaceResponse serve_interface_file(const AppContext& context, std::string_view url_path);

// The content type of an interface file, by its extension.
std::string interface_content_type(std::string_view key);

}  // namespace mirelda::platform
