/*
 * Turns an encoded path into a Response in three steps: decode it, open it within the served
 * folder, then settle which bytes to send. Only an open descriptor with an offset and a length
 * leaves here; the server's loop reads the content later, block by block.
 */
#include "platform/browser/file_route.h"

#include "platform/url_text.h"

namespace mirelda::platform::http {

Response local_file_response(const std::optional<std::string>& root,
                             const std::vector<PrivateFolder>& private_folders, std::string_view encoded,
                             const std::string& range_header) {
    // Decoding comes before the slash test, so an encoded slash counts too: "/%2Fmusic%2Fa"
    // becomes "//music/a", then "/music/a".
    std::string path = percent_decode(encoded);
    // The page encodes the whole path; its leading "/" may come twice.
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
    LocalFile file = open_local_file(root, path, private_folders);
    if (file.status != LocalFileStatus::Found) {
        // Every status other than Found and NotFound is answered with 403.
        bool missing = file.status == LocalFileStatus::NotFound;
        Response r = text_response(missing ? 404 : 403, missing ? "Not Found" : "Forbidden");
        r.headers.emplace_back("Cache-Control", "no-cache");
        return r;
    }
    Response r;
    r.headers = {{"Content-Type", file.content_type},
                 {"Accept-Ranges", "bytes"},
                 {"Content-Security-Policy", "sandbox; default-src 'none'"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-cache"}};
    ByteRange range = parse_byte_range(range_header, file.size, 0);
    switch (range.kind) {
        case ByteRange::Kind::Unsatisfiable: {
            Response refused = text_response(416, "");
            refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(file.size));
            return refused;
        }
        case ByteRange::Kind::Partial:
            r.status = 206;
            r.file_offset = range.first;
            // Both ends of the range are inclusive, hence the + 1: first 100 and last 199 give 200
            // - 100 = 100 bytes.
            r.file_length = range.last - range.first + 1;
            r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                        std::to_string(range.last) + "/" +
                                                        std::to_string(file.size));
            break;
        case ByteRange::Kind::Whole:
            r.status = 200;
            r.file_length = file.size;
            break;
    }
    // The descriptor passes to the response, which must keep it open until the last block is sent.
    r.file = OwnedFd(file.release());
    return r;
}

}  // namespace mirelda::platform::http
