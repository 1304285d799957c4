/*
 * Turns view key text into a View and a View back into text. Parsing tries the fixed words first,
 * then the two prefixes, and hands what follows a prefix to its own parser, whose error is passed
 * on unchanged. Printing a parsed view gives one spelling per view, so the text may differ from
 * what was read: "person:+007" comes back as "person:7".
 */
#include "core/views/view.h"

#include <algorithm>
#include <charconv>

#include "core/files/names.h"

namespace mirelda {

namespace {

constexpr std::string_view kFolderPrefix = "folder:";
constexpr std::string_view kPersonPrefix = "person:";

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::int64_t> parse_person_id(std::string_view text) {
    AppError unknown = AppError::message("Personne inconnue.");
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Passing this check means text holds at least one character, so text.front() below is valid.
    // It also refuses a lone sign and a second one, as in "+-7".
    if (!all_digits(digits)) return unknown;
    // from_chars reads a "-" but not a "+".
    std::string_view number = text.front() == '-' ? text : digits;
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
    // Digits alone do not guarantee a fit: 9223372036854775808 is one past the largest id and
    // fails here as out of range.
    if (ec != std::errc{} || end != number.data() + number.size()) return unknown;
    return id;
}

}  // namespace

Result<View> parse_view_key(std::string_view key) {
    if (key.empty() || key == "library" || key == "duplicates") return View::library();
    if (key == "inbox") return View::inbox();
    if (key == "trash") return View::trash();
    if (key == "faces") return View::faces();
    if (key.starts_with(kFolderPrefix))
        return View::of_folder(TRY(parse_folder_path(key.substr(kFolderPrefix.size()))));
    if (key.starts_with(kPersonPrefix))
        return View::of_person(TRY(parse_person_id(key.substr(kPersonPrefix.size()))));
    return AppError::message("Vue inconnue.");
}

std::string view_key(const View& view) {
    switch (view.kind) {
        case View::Kind::Library:
            return "library";
        case View::Kind::Inbox:
            return "inbox";
        case View::Kind::Trash:
            return "trash";
        case View::Kind::Faces:
            return "faces";
        case View::Kind::Folder:
            return std::string(kFolderPrefix) + view.folder;
        case View::Kind::Person:
            return std::string(kPersonPrefix) + std::to_string(view.person);
    }
    // Reached only when kind holds a value outside the enumerators.
    return "library";
}

}  // namespace mirelda
