#include "core/config.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "core/atomic_file.h"
#include "platform/env.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr const char* kKeys[] = {"libraryPath", "thumbPx", "faces", "askEmptyFolder",
                                 "backupPath",  "backupMirror", "backupAt"};

// Records which top-level keys appear more than once.  nlohmann keeps the last
// of duplicate keys silently, so the strict reader has to look for itself.
class DuplicateKeyFinder : public nlohmann::json_sax<json> {
public:
    bool duplicate = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1 && in_object_at_top_) {
            for (const char* known : kKeys) {
                if (k == known && !seen_.insert(k).second) duplicate = true;
            }
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) in_object_at_top_ = false;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
    bool in_object_at_top_ = true;
    std::set<std::string> seen_;
};

bool read_string(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_bool(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_u32(const json& v, std::uint32_t& out) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > 0xFFFFFFFFull) return false;
        out = static_cast<std::uint32_t>(u);
        return true;
    }
    if (v.is_number_integer()) {  // only "-0" reaches here with a value >= 0
        auto i = v.get<std::int64_t>();
        if (i < 0) return false;
        out = static_cast<std::uint32_t>(i);
        return true;
    }
    return false;
}

bool read_field(std::size_t index, const json& v, AppConfig& c) {
    switch (index) {
        case 0:
            return read_string(v, c.libraryPath);
        case 1:
            return read_u32(v, c.thumbPx);
        case 2:
            return read_string(v, c.faces);
        case 3:
            return read_bool(v, c.askEmptyFolder);
        case 4:
            return read_string(v, c.backupPath);
        case 5:
            return read_bool(v, c.backupMirror);
        default:
            return read_string(v, c.backupAt);
    }
}

fs::path backup_path_for(const fs::path& path) {
    fs::path bak = path;
    bak.replace_extension("json.bak");
    return bak;
}

}  // namespace

fs::path config_path() {
    if (auto v = platform::env_var_trimmed("MIRRELDA_GLOBAL_CONFIG")) return fs::path(*v);
    return platform::home_dir() / ".mirrelda" / "v3.json";
}

std::optional<AppConfig> parse_config_text(const std::string& text) {
    // A byte-order mark is not JSON white space; nlohmann would skip it.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return std::nullopt;
    DuplicateKeyFinder finder;
    if (!json::sax_parse(text, &finder, json::input_format_t::json, /*strict=*/true)) return std::nullopt;
    if (finder.duplicate) return std::nullopt;
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::nullopt;

    AppConfig c;
    if (doc.is_object()) {
        if (!doc.contains("libraryPath")) return std::nullopt;
        for (std::size_t i = 0; i < std::size(kKeys); ++i) {
            auto it = doc.find(kKeys[i]);
            if (it != doc.end() && !read_field(i, *it, c)) return std::nullopt;
        }
        return c;
    }
    if (doc.is_array()) {
        if (doc.empty() || doc.size() > std::size(kKeys)) return std::nullopt;
        for (std::size_t i = 0; i < doc.size(); ++i) {
            if (!read_field(i, doc[i], c)) return std::nullopt;
        }
        return c;
    }
    return std::nullopt;
}

Result<std::optional<AppConfig>> load_config() {
    fs::path path = config_path();
    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec) return std::optional<AppConfig>{};
    if (fs::is_directory(path, ec)) return AppError::io_errno(EISDIR);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return AppError::io_errno(errno != 0 ? errno : EACCES);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return AppError::io_errno(EIO);
    std::string text = buffer.str();
    if (!platform::is_valid_utf8(text)) return AppError::io_other("stream did not contain valid UTF-8");

    if (auto config = parse_config_text(text)) return std::optional<AppConfig>{std::move(*config)};
    fs::rename(path, backup_path_for(path), ec);  // a failed move is ignored
    return std::optional<AppConfig>{};
}

void normalize_config(AppConfig& c) {
    if (c.thumbPx < 121) c.thumbPx = 120;
    if (c.thumbPx >= 260) c.thumbPx = 260;
    c.libraryPath = platform::trim_unicode_space(c.libraryPath);
    if (c.faces != "on" && c.faces != "off" && c.faces != "pause") c.faces = "on";
}

Result<std::string> config_to_text(const AppConfig& c) {
    ordered_json j;
    j["libraryPath"] = c.libraryPath;
    j["thumbPx"] = c.thumbPx;
    j["faces"] = c.faces;
    j["askEmptyFolder"] = c.askEmptyFolder;
    j["backupPath"] = c.backupPath;
    j["backupMirror"] = c.backupMirror;
    j["backupAt"] = c.backupAt;
    try {
        return j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return AppError::json(e.what());
    }
}

Result<void> save_config(const AppConfig& config) {
    fs::path path = config_path();
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return AppError::io(ec);
    }
    std::string text = TRY(config_to_text(config));
    // Written to a temporary file and renamed, so that a crash or a full disk
    // never leaves a truncated settings file that the next start takes for none.
    return write_file_atomically(path, text);
}

}  // namespace mirelda
