// What the desktop and browser backends share of the page's bridge: the one
// reply envelope, and the admission and reading of the window layer's own
// operations ("plugin:…" names).  Only the operations of the granted set that
// this layer implements exist: event listen and unlisten, the folder dialog
// and the restart; every other "plugin:" name is refused before anything runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/window.h"

namespace mirelda::platform {

// {"ok":true,"value":V}: `json_value` is a JSON text written by the core.
std::string envelope_ok(std::string_view json_value);
// {"ok":false,"error":"text"}; bytes that are not UTF-8 become U+FFFD.
std::string envelope_error(std::string_view text);

bool is_window_operation(std::string_view name);

enum class WindowOp { Listen, Unlisten, DialogOpen, Restart };

// The operation, or the refusal's text.
std::variant<WindowOp, std::string> admit_window_operation(const UiCapability& capability,
                                                           std::string_view name,
                                                           std::string_view window_label);

// The reply of a quick operation: a JSON text, or an error text.
struct OpReply {
    bool ok = false;
    std::string text;
};

// Subscriptions: the page keeps its own listeners and every event is sent
// to it; the layer only checks the arguments and hands out the ids.
class EventSubscriptions {
  public:
    OpReply listen(const nlohmann::json& args);
    OpReply unlisten(const nlohmann::json& args);

  private:
    std::atomic<std::uint64_t> next_id_{1};
};

struct DialogOptions {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::optional<std::string> default_path;
};
// The member `options` of the call; none with the error text when ill-typed.
std::variant<DialogOptions, std::string> read_dialog_options(const nlohmann::json& args);

}  // namespace mirelda::platform
