/*
 * Checks the page's calls to the window layer's own operations and shapes the replies.
 * admit_window_operation turns a name into a WindowOp; the readers of arguments do not look at the
 * grant themselves, so admission has to come first. Bad names and ill-typed arguments come back as
 * error texts, which envelope_error can wrap as envelope_ok wraps a JSON result. The only state
 * kept between calls is the id counter of EventSubscriptions.
 */
#include "platform/window_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/utf8.h"

namespace mirelda::platform {

namespace {

using json = nlohmann::json;

// A name must stand both here and in the capability's list to be admitted; adding it to one alone
// leaves it refused.
constexpr std::array<std::pair<std::string_view, WindowOp>, 4> kImplemented{{
    {"plugin:event|listen", WindowOp::Listen},
    {"plugin:event|unlisten", WindowOp::Unlisten},
    {"plugin:dialog|open", WindowOp::DialogOpen},
    {"plugin:process|restart", WindowOp::Restart},
}};

// Compares plain ASCII ranges, so the locale has no say and each byte of an accented letter fails:
// "import:done" passes, "été" does not.
bool valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

OpReply bad_arg(std::string_view command, std::string_view key, std::string_view reason) {
    return {false, fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

}  // namespace

// The value is pasted in unparsed and unescaped, so it must already be one complete JSON text: `7`
// gives {"ok":true,"value":7}.
std::string envelope_ok(std::string_view json_value) {
    std::string out = R"({"ok":true,"value":)";
    out += json_value;
    out += '}';
    return out;
}

std::string envelope_error(std::string_view text) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["ok"] = false;
    // dump() throws on a string that is not valid UTF-8, hence the repair before the text is
    // stored.
    e["error"] = to_valid_utf8(text);
    return e.dump();
}

bool is_window_operation(std::string_view name) {
    return name.substr(0, 7) == "plugin:";
}

std::variant<WindowOp, std::string> admit_window_operation(const UiCapability& capability,
                                                           std::string_view name,
                                                           std::string_view window_label) {
    bool granted = std::find(capability.operations.begin(), capability.operations.end(), name) !=
                   capability.operations.end();
    auto known = std::find_if(kImplemented.begin(), kImplemented.end(),
                              [&](const auto& entry) { return entry.first == name; });
    if (!granted || known == kImplemented.end()) return fmt::format("{} not allowed", name);
    if (window_label != capability.window_label) {
        return fmt::format("{} not allowed on window {}", name, window_label);
    }
    return known->second;
}

OpReply EventSubscriptions::listen(const json& args) {
    // The key is tested first because operator[] on a const object must not be given a missing
    // one.
    const json* event = args.is_object() && args.contains("event") ? &args["event"] : nullptr;
    if (event == nullptr) return bad_arg("listen", "event", "command listen missing required key event");
    if (!event->is_string() || !valid_event_name(event->get<std::string>())) {
        return bad_arg("listen", "event",
                       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    // fetch_add returns the value before the increment, so the first id is "1" and concurrent
    // calls never share one.
    return {true, std::to_string(next_id_.fetch_add(1))};
}

OpReply EventSubscriptions::unlisten(const json& args) {
    if (!args.is_object() || !args.contains("event")) {
        return bad_arg("unlisten", "event", "command unlisten missing required key event");
    }
    if (!args["event"].is_string()) return bad_arg("unlisten", "event", "expected a string");
    if (!args.contains("eventId"))
        return bad_arg("unlisten", "eventId", "command unlisten missing required key eventId");
    // A negative id passes, while 3.0 is refused because it is stored as a floating-point number.
    if (!args["eventId"].is_number_unsigned() && !args["eventId"].is_number_integer()) {
        return bad_arg("unlisten", "eventId", "expected an integer");
    }
    // Nothing is looked up or removed: an id that was never handed out gets the same reply.
    return {true, "null"};
}

std::variant<DialogOptions, std::string> read_dialog_options(const json& args) {
    DialogOptions o;
    if (!args.is_object() || !args.contains("options") || args["options"].is_null()) return o;
    const json& opts = args["options"];
    if (!opts.is_object()) return std::string("invalid args `options` for command `open`: expected a map");
    // Both readers return false only for a wrong type; an absent or null member counts as success
    // and leaves the default in place.
    auto flag = [&](const char* key, bool& out) -> bool {
        if (!opts.contains(key) || opts[key].is_null()) return true;
        if (!opts[key].is_boolean()) return false;
        out = opts[key].get<bool>();
        return true;
    };
    auto text = [&](const char* key, std::optional<std::string>& out) -> bool {
        if (!opts.contains(key) || opts[key].is_null()) return true;
        if (!opts[key].is_string()) return false;
        out = opts[key].get<std::string>();
        return true;
    };
    std::optional<std::string> title;
    if (!flag("directory", o.directory) || !flag("multiple", o.multiple) || !text("title", title) ||
        !text("defaultPath", o.default_path)) {
        return std::string("invalid args `options` for command `open`: ill-typed member");
    }
    // An absent title and an empty one become the same here, whereas default_path keeps the
    // difference.
    o.title = title.value_or("");
    return o;
}

}  // namespace mirelda::platform
