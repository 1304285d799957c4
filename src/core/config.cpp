#include "core/config.h"

#include <fmt/format.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <variant>

#include "core/atomic_file.h"
#include "platform/durable_file.h"
#include "platform/env.h"
#include "platform/raw_file.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// One row per field: its JSON key and the member it fills.  The member's type
// chooses how the value is read and written, so a key can only ever reach its
// own member.  The rows stand in the order of the members in the file, which
// is also the order of the values in the array form.
using Member = std::variant<std::string AppConfig::*, std::uint32_t AppConfig::*, bool AppConfig::*>;

struct Field {
    std::string_view key;
    Member member;
};

const Field kFields[] = {
    {"libraryPath", &AppConfig::libraryPath},
    {"thumbPx", &AppConfig::thumbPx},
    {"faces", &AppConfig::faces},
    {"askEmptyFolder", &AppConfig::askEmptyFolder},
    {"backupPath", &AppConfig::backupPath},
    {"backupMirror", &AppConfig::backupMirror},
    {"backupAt", &AppConfig::backupAt},
};

// No settings file comes near this size; a larger one is not read at all, so
// that a stray huge file cannot take the memory of the program at start.
constexpr std::size_t kMaxSettingsBytes = std::size_t{1024} * 1024;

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
            for (const Field& field : kFields) {
                if (k == field.key && !seen_.insert(k).second) duplicate = true;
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    int depth_ = 0;
    bool in_object_at_top_ = true;
    std::set<std::string> seen_;
};

bool read_value(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_value(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_value(const json& v, std::uint32_t& out) {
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

bool read_field(const Field& field, const json& v, AppConfig& c) {
    return std::visit([&](auto member) { return read_value(v, c.*member); }, field.member);
}

// The whole file, or EFBIG when it is larger than any settings file: the size
// is checked first, and at most one byte past the limit is read, so a file
// that grows meanwhile is caught as well.
Result<std::string> read_settings_text(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (!ec && size > kMaxSettingsBytes) return AppError::io_errno(EFBIG);
    platform::RawFile file;
    TRY(file.open_read(path));
    std::string text(kMaxSettingsBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const std::size_t n = TRY(file.read_some(text.data() + filled, text.size() - filled));
        if (n == 0) break;
        filled += n;
    }
    if (filled > kMaxSettingsBytes) return AppError::io_errno(EFBIG);
    text.resize(filled);
    return text;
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
        for (const Field& field : kFields) {
            auto it = doc.find(field.key);
            if (it != doc.end() && !read_field(field, *it, c)) return std::nullopt;
        }
        return c;
    }
    if (doc.is_array()) {
        if (doc.empty() || doc.size() > std::size(kFields)) return std::nullopt;
        for (std::size_t i = 0; i < doc.size(); ++i) {
            if (!read_field(kFields[i], doc[i], c)) return std::nullopt;
        }
        return c;
    }
    return std::nullopt;
}

Result<std::optional<AppConfig>> load_config() {
    fs::path path = config_path();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Nothing can be at the path (it is missing, or one of its folders is a
    // file): no settings yet, and the start writes the defaults there.  Any
    // other failure to look (a loop of links, a name too long, an I/O error)
    // is an error, so that a file merely out of sight is never written over.
    if (status.type() == fs::file_type::not_found) return std::optional<AppConfig>{};
    if (ec) return AppError::io(ec);
    if (fs::is_directory(status)) return AppError::io_errno(EISDIR);
    std::string text = TRY(read_settings_text(path));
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
    ordered_json j = ordered_json::object();
    for (const Field& field : kFields) {
        std::visit([&](auto member) { j[std::string(field.key)] = c.*member; }, field.member);
    }
    try {
        return j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return AppError::json(e.what());
    }
}

namespace {

// A settings file reached through a link (kept in another folder) is
// written where the link leads: the rename of a write would replace the link.
fs::path written_config_path() {
    fs::path path = config_path();
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path target = fs::canonical(path, ec);
        if (!ec) path = std::move(target);
    }
    return path;
}

}  // namespace

Result<void> save_config(const AppConfig& config) {
    const fs::path named = config_path();
    if (named.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(named.parent_path(), ec);
        if (ec) return AppError::io(ec);
    }
    std::string text = TRY(config_to_text(config));
    // Written to a temporary file and renamed, so that a crash or a full disk
    // never leaves a truncated settings file that the next start takes for none.
    return write_file_atomically(written_config_path(), text);
}

void remove_stale_config_temporaries() {
    const fs::path path = written_config_path();
    const std::string prefix = path.filename().string() + ".tmp-";
    std::error_code ec;
    fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !platform::is_stale_durable_temp(name)) continue;
        std::error_code removed;
        if (fs::is_regular_file(fs::symlink_status(it->path(), removed))) fs::remove(it->path(), removed);
    }
}

}  // namespace mirelda
