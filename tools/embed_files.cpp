// Build tool: writes the C++ source that carries the interface files of
// ui/dist (brotli-compressed, sorted by key) and the window icon into the
// program.  Without a built interface it embeds a placeholder page, so that
// the program builds before the interface does.
//   embed_files <output.cpp> <dist folder> <icon.png>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads a folder tree of interface files and an icon, and prints them as C++ string literals in
// one generated source. Each interface file gets a key from its path, is compressed, and is
// written with its compressed and plain sizes; the icon goes in as it is. When the folder has no
// index.html, this page stands for the whole set. The output is opened last, so a failure to read
// or compress leaves an earlier output untouched.
constexpr const char* kPlaceholder =
    "<!doctype html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"UTF-8\" />\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n<title>Mirelda</title>\n"
    "</head>\n<body>\n<div id=\"root\"></div>\n<p>L'interface de Mirelda n'est pas "
    "construite.</p>\n</body>\n</html>\n";

struct File {
    std::string key;
    std::string plain;
    std::string compressed;
};

bool read_all(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The ending only picks the brotli mode, which can change the compressed size but not the decoded
// bytes. The match is case-sensitive.
bool is_text(const std::string& key) {
    for (const char* ext : {".html", ".js", ".css", ".svg", ".json", ".txt", ".mjs"}) {
        std::string e(ext);
        if (key.size() >= e.size() && key.compare(key.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

bool compress(File& f) {
    std::size_t size = BrotliEncoderMaxCompressedSize(f.plain.size());
    // size is the room on the way into the encoder and the written length on the way out. A bound
    // of zero falls back to the plain size plus 1024.
    if (size == 0) size = f.plain.size() + 1024;
    f.compressed.resize(size);
    BrotliEncoderMode mode = is_text(f.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, f.plain.size(),
                               reinterpret_cast<const std::uint8_t*>(f.plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(f.compressed.data()))) {
        return false;
    }
    f.compressed.resize(size);
    return true;
}

// A string literal that holds these bytes exactly: printable ASCII as it is,
// everything else as a three-digit octal escape.
void write_literal(std::ostringstream& out, const std::string& bytes) {
    out << "\n        \"";
    std::size_t column = 0;
    // Unsigned, because a negative char would be widened and print more than three octal digits.
    for (unsigned char c : bytes) {
        // The break falls between whole bytes, so no escape is split, and the compiler joins the
        // adjacent literals.
        if (column >= 100) {
            out << "\"\n        \"";
            column = 0;
        }
        // A question mark is escaped so that two in a row cannot start a trigraph.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            column += 1;
        } else {
            char buf[8];
            // An octal escape ends after three digits, so byte 10 followed by "1" is written \0121
            // and still reads back as two bytes.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out << buf;
            column += 4;
        }
    }
    out << "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed_files <output.cpp> <dist folder> <icon.png>\n");
        return 2;
    }
    fs::path output = argv[1];
    fs::path dist = argv[2];
    fs::path icon = argv[3];

    std::vector<File> files;
    std::error_code ec;
    // With ec, a missing folder counts as no interface instead of throwing.
    if (fs::is_regular_file(dist / "index.html", ec)) {
        for (auto it = fs::recursive_directory_iterator(dist, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            File f;
            // Appended rather than `"/" + text`: GCC 12 at -O3 warns falsely
            // (-Wrestrict) on that operator.
            f.key = "/";
            // For assets/app.js under the folder the key is /assets/app.js, with forward slashes
            // on any platform.
            f.key += fs::relative(it->path(), dist).generic_string();
            if (!read_all(it->path(), f.plain)) {
                std::fprintf(stderr, "embed_files: cannot read %s\n", it->path().c_str());
                return 1;
            }
            files.push_back(std::move(f));
        }
        // A listing error ends the loop just as the last entry does; only ec tells them apart.
        if (ec) {
            std::fprintf(stderr, "embed_files: cannot list %s: %s\n", dist.c_str(), ec.message().c_str());
            return 1;
        }
    } else {
        files.push_back(File{"/index.html", kPlaceholder, {}});
    }
    // Folders are listed in no fixed order, so sorting keeps the output the same for the same
    // files.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    for (auto& f : files) {
        if (!compress(f)) {
            std::fprintf(stderr, "embed_files: cannot compress %s\n", f.key.c_str());
            return 1;
        }
    }
    std::string icon_png;
    if (!read_all(icon, icon_png)) {
        std::fprintf(stderr, "embed_files: cannot read %s\n", icon.c_str());
        return 1;
    }

    std::ostringstream out;
    out << "// Written by the build from the interface files and the icon; not to be edited.\n"
           "#include \"shell/embedded_assets.h\"\n\n"
           "namespace mirelda::shell::generated {\n\n"
           "const EmbeddedAsset kInterfaceFiles[] = {\n";
    for (const auto& f : files) {
        out << "    {";
        write_literal(out, f.key);
        out << ",\n     std::string_view(";
        write_literal(out, f.compressed);
        // The length is explicit because compressed data can hold zero bytes, where a plain C
        // string would end.
        out << ",\n        " << f.compressed.size() << "),\n     " << f.plain.size() << "},\n";
    }
    out << "};\n\nconst std::size_t kInterfaceFileCount = " << files.size() << ";\n\n"
        << "const std::string_view kWindowIconPng(";
    write_literal(out, icon_png);
    out << ",\n    " << icon_png.size() << ");\n\n}  // namespace mirelda::shell::generated\n";

    std::string text = out.str();
    // ec is not tested here: if the folder cannot be made, opening the file fails and the stream's
    // state reports it.
    fs::create_directories(output.parent_path(), ec);
    std::ofstream o(output, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) {
        std::fprintf(stderr, "embed_files: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
