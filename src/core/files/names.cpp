/*
 * Checks folder names, builds library paths from them, and escapes text for LIKE patterns.
 * validate_folder_name judges a single name, parse_folder_path sends each part of a path through
 * it, and the folder_dir pair joins the accepted text to the library root. The first part refused
 * ends the work with its message.
 */
#include "core/files/names.h"

#include <array>

#include "core/files/layout.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

// Counted in code points, not bytes: 80 times "é" is 160 bytes in UTF-8 and still fits.
constexpr std::size_t kMaxNameChars = 80;

constexpr const char* kBadLength = "Indiquez un nom de dossier (80 caractères maximum).";
constexpr const char* kReserved = "Ce nom est réservé.";
constexpr const char* kForbidden = "Le nom contient un caractère interdit.";
constexpr const char* kFinalDot = "Le nom ne peut pas finir par un point ou un espace.";
constexpr const char* kNoFolder = "Indiquez un dossier.";

// Decodes the code point at s[i] and advances i.  A byte that starts no valid
// sequence counts as one character of its own (U+FFFD): names read from disk
// may hold such bytes, and they are neither control nor forbidden characters.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    char32_t cp = 0;
    std::size_t len = platform::utf8_decode(s, i, cp);
    // Advancing by one byte keeps the caller's loop moving; otherwise it would stay on the bad
    // byte forever.
    if (len == 0) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Changes ASCII letters only and keeps the bytes of other characters, which is enough to compare
// with the device names.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Needs a non-empty name, because front() on an empty one is undefined; validate_folder_name
// checks the length first.
bool is_reserved(std::string_view name) {
    if (name == "Corbeille" || name == "À trier") return true;
    // Also catches "." and "..", so no accepted name can step up a level.
    if (name.front() == '.') return true;
    // Only these device names are refused; com3..com9 and lpt3..lpt9 are allowed.
    static constexpr std::array<std::string_view, 8> kDevices = {"con",  "prn",  "aux",  "nul",
                                                                 "com1", "com2", "lpt1", "lpt2"};
    // Only the part before the first dot counts, in either case: "Con.photos" is refused,
    // "console" is not.
    std::string base = ascii_lower(name.substr(0, name.find('.')));
    for (std::string_view d : kDevices) {
        if (base == d) return true;
    }
    return false;
}

bool is_forbidden(char32_t c) {
    // The control characters: below the space, then DEL and the range after it.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case U'"':
        case U'*':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'\\':
        case U'|':
            return true;
        default:
            return false;
    }
}

}  // namespace

Result<std::string> validate_folder_name(std::string_view name) {
    std::string trimmed = platform::trim_unicode_space(name);

    std::size_t chars = 0;
    bool forbidden = false;
    for (std::size_t i = 0; i < trimmed.size();) {
        // The loop goes on after a forbidden character because the length is judged first: 81
        // characters with a "?" among them get the length message.
        if (is_forbidden(next_code_point(trimmed, i))) forbidden = true;
        ++chars;
    }
    if (chars == 0 || chars > kMaxNameChars) return AppError::message(kBadLength);
    if (is_reserved(trimmed)) return AppError::message(kReserved);
    if (forbidden) return AppError::message(kForbidden);
    // Only the dot needs a test, since trimming has removed any final space.
    if (trimmed.back() == '.') return AppError::message(kFinalDot);
    return trimmed;
}

Result<std::string> parse_folder_path(std::string_view text) {
    std::string trimmed = platform::trim_unicode_space(text);
    // A view into `trimmed`, which must outlive it.
    std::string_view rest = trimmed;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return AppError::message(kNoFolder);

    std::string out;
    while (true) {
        std::size_t slash = rest.find('/');
        // Each part is trimmed on its own, so "/Voyages/ Été /" gives "Voyages/Été". A doubled "/"
        // inside leaves an empty part, refused for its length.
        std::string part = TRY(validate_folder_name(rest.substr(0, slash)));
        if (!out.empty()) out += '/';
        out += part;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return out;
}

Result<std::filesystem::path> folder_dir(const std::filesystem::path& library, std::string_view folder_path) {
    std::string normalised = TRY(parse_folder_path(folder_path));
    // Its parts hold no "/" and are never "..": safe_join appends them one by
    // one and refuses a way through a link.
    return safe_join(library, normalised);
}

Result<std::filesystem::path> folder_dir(const std::filesystem::path& library, std::string_view folder_path,
                                         std::filesystem::file_type& found) {
    std::string normalised = TRY(parse_folder_path(folder_path));
    return safe_join(library, normalised, found);
}

// The backslash is escaped too, or one in the text would act on the character after it: "50%_a"
// becomes "50\%\_a". The pattern's escape character has to be the backslash.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace mirelda
