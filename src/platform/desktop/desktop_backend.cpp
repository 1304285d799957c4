// The desktop backend's windows, bridge and main loop.
#include "platform/desktop/desktop_backend.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/default_program.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/env.h"
#include "platform/link_policy.h"
#include "platform/memory.h"
#include "platform/restart.h"
#include "platform/threads.h"

namespace mirelda::platform::desktop {

namespace {

using json = nlohmann::json;

// The page's function that receives every event; the name and the payload
// travel as arguments, never as script text.
constexpr const char* kEmitBody =
    "if (typeof window.__mireldaEmit === 'function') window.__mireldaEmit(name, JSON.parse(payload));";

// Answers one script message on the main thread and lets go of it.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
    JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
    // Null means the text could not be turned into a value; the page still gets an error envelope
    // instead of waiting for an answer.
    if (value == nullptr) {
        std::string fallback = envelope_error("the reply could not be read");
        value = jsc_value_new_from_json(context, fallback.c_str());
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    // Drops the references taken in on_script_message. A message must therefore go through
    // send_reply or send_value exactly once: a second pass would use released objects, none at all
    // would leak them.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

// A command's value: the envelope is an object made around the value read
// from the command's own text, so that a large reply (a Snapshot of 15 MB)
// is neither copied into an envelope text nor read twice.
void send_value(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json_text) {
    JSCValue* value = jsc_value_new_from_json(context, json_text.c_str());
    // send_reply also releases the reply and the context, so nothing is left to drop on this path.
    if (value == nullptr) return send_reply(reply, context, envelope_error("the reply could not be read"));
    JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* ok = jsc_value_new_boolean(context, TRUE);
    // Builds {"ok": true, "value": ...}. The envelope keeps both members alive by itself, so the
    // local references can go before it is sent.
    jsc_value_object_set_property(envelope, "ok", ok);
    jsc_value_object_set_property(envelope, "value", value);
    g_object_unref(ok);
    g_object_unref(value);
    webkit_script_message_reply_return_value(reply, envelope);
    g_object_unref(envelope);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

// The reply channel of one command sent by the page; the first answer wins.
class ViewResponder : public Responder {
  public:
    // Takes over one reference to the reply and one to the context; the posted answer releases
    // them.
    ViewResponder(WebKitScriptMessageReply* reply, JSCContext* context) : reply_(reply), context_(context) {}
    // A command that drops its last reference to the responder without answering still settles the
    // call, so the page does not wait for ever.
    ~ViewResponder() override {
        if (!replied_.exchange(true)) post(false, "the command gave no reply");
    }
    void resolve(std::string json_text) override {
        // exchange returns the previous value, so the first caller sees false and posts, and later
        // ones see true and do nothing. After a resolve, the destructor's own attempt is thus
        // silent, even if the two happen on different threads.
        if (!replied_.exchange(true)) post(true, std::move(json_text));
    }
    void reject(std::string error_text) override {
        if (!replied_.exchange(true)) post(false, std::move(error_text));
    }

  private:
    void post(bool ok, std::string text) {
        // Captures the raw pointers and not the responder, which may be gone before the main loop
        // gets here; when the destructor posts, it surely is.
        on_main([reply = reply_, context = context_, ok, text = std::move(text)]() mutable {
            if (!ok) return send_reply(reply, context, envelope_error(text));
            send_value(reply, context, text);
            if (text.size() >= kLargeReply) {
                // Assigning an empty string frees the buffer, where clear() would keep it. This
                // has to come before release_free_memory, so that the large text is part of what
                // can be given back.
                text = std::string();
                release_free_memory();
            }
        });
    }
    std::atomic<bool> replied_{false};
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// Accepts a call sent either as JSON text or as a plain object: the string '{"name":"x"}' and the
// object {name: "x"} give the same body. Parsing does not throw; broken text and values that are
// not objects, such as [1] or 3, give nullopt.
std::optional<json> message_body(JSCValue* value) {
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (text == nullptr) return std::nullopt;
    json body = json::parse(text, nullptr, false);
    g_free(text);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// Runs on the main thread and answers without a ViewResponder, so there is no destructor to answer
// for a forgotten path: each case must send exactly one reply itself.
void run_window_operation(ViewEntry& entry, const std::string& name, const json& args,
                          WebKitScriptMessageReply* reply, JSCContext* context) {
    Shell& shell = *entry.shell;
    // Holds either the text of a refusal or the operation to run, so std::get in the switch is
    // reached only with a WindowOp.
    auto admitted = admit_window_operation(shell.context.capability, name, entry.label);
    if (auto* refusal = std::get_if<std::string>(&admitted))
        return send_reply(reply, context, envelope_error(*refusal));
    auto answer = [&](const OpReply& r) {
        send_reply(reply, context, r.ok ? envelope_ok(r.text) : envelope_error(r.text));
    };
    switch (std::get<WindowOp>(admitted)) {
        case WindowOp::Listen:
            return answer(shell.subscriptions.listen(args));
        case WindowOp::Unlisten:
            return answer(shell.subscriptions.unlisten(args));
        case WindowOp::DialogOpen: {
            auto options = read_dialog_options(args);
            if (auto* error = std::get_if<std::string>(&options)) return answer({false, *error});
            // Returns while the chooser is still open. The reply and context references stay held
            // until its callback sends the answer, null if the user cancelled.
            return open_folder_dialog(entry, std::get<DialogOptions>(options),
                                      [reply, context](const std::string& value) {
                                          send_reply(reply, context, envelope_ok(value));
                                      });
        }
        case WindowOp::Restart: {
            // Coming back from this call at all means that the process was not replaced, so the
            // only answer left to give is the error.
            AppError reason = restart_process();
            return answer({false, "restart failed: " + error_text(reason)});
        }
    }
}

// Entry point of the page's calls. Window operations are handled here on the main thread, other
// names go to the App with a ViewResponder. TRUE tells WebKit that the reply is taken care of,
// even when it is sent after this function has returned.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto& entry = *static_cast<ViewEntry*>(data);
    // WebKit lends the reply and the context for the length of the signal only; these references
    // keep them alive for a later answer.
    webkit_script_message_reply_ref(reply);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Only the page of the embedded files reaches the core.
    if (!is_app_uri(webkit_web_view_get_uri(entry.view))) {
        send_reply(reply, context, envelope_error("calls are accepted from the application's own page only"));
        return TRUE;
    }
    auto body = message_body(value);
    if (!body || !body->contains("name") || !(*body)["name"].is_string()) {
        send_reply(reply, context, envelope_error("a call names its command in the member name"));
        return TRUE;
    }
    std::string name = (*body)["name"].get<std::string>();
    // A call without arguments is treated as one with an empty object.
    json args = body->contains("args") ? (*body)["args"] : json::object();
    if (is_window_operation(name)) {
        run_window_operation(entry, name, args, reply, context);
        return TRUE;
    }
    App* app = entry.shell->shared->app.load();
    // Made before the null check, so that the refusal takes the same route as a command's answer.
    // From here on the responder owns both references; send_reply must not be called directly any
    // more.
    auto responder = std::make_shared<ViewResponder>(reply, context);
    if (app == nullptr) {
        responder->reject("the application is not running");
        return TRUE;
    }
    app->deliver(std::move(name), args.dump(), responder);
    return TRUE;
}

// Without a running application there is no opener, and the link is simply refused.
bool opener_registered(const Shell& shell) {
    App* app = shell.shared->app.load();
    if (app == nullptr) return false;
    for (Plugin p : app->plugins()) {
        if (p == Plugin::Opener) return true;
    }
    return false;
}

// Starts the default program off the main thread: GIO may wait on the
// session bus.  A failure is only reported on stderr: the page has nothing
// to show for it, and the link stays refused in the window either way.
void open_link(const std::string& uri) {
    auto report = [](const std::string& uri, const AppError& error) {
        std::fprintf(stderr, "lien: %s: %s\n", uri.c_str(), error_text(error).c_str());
    };
    // The thread gets its own copy of the address, since the caller's text belongs to WebKit's
    // request and may not outlive the signal. A thread that cannot be started is reported like a
    // program that cannot.
    auto started = spawn_thread(
        kDefaultStack,
        [uri, report] {
            if (auto opened = open_with_default_program(uri); !opened.ok()) report(uri, opened.error());
        },
        "mirelda-opener");
    if (!started.ok()) report(uri, started.error());
}

// Copies what decide_link needs out of the WebKit action. Null texts become empty ones, because a
// std::string cannot be assigned from a null pointer.
LinkNavigation navigation_of(WebKitNavigationAction* action, bool new_window, const char* uri) {
    LinkNavigation nav;
    nav.uri = uri != nullptr ? uri : "";
    nav.new_window = new_window;
    const char* target = webkit_navigation_action_get_frame_name(action);
    nav.target = target != nullptr ? target : "";
    nav.link_clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    nav.mouse_button = webkit_navigation_action_get_mouse_button(action);
    guint mods = webkit_navigation_action_get_modifiers(action);
    nav.ctrl = (mods & GDK_CONTROL_MASK) != 0;
    nav.shift = (mods & GDK_SHIFT_MASK) != 0;
    nav.alt = (mods & GDK_MOD1_MASK) != 0;
    // Either modifier counts, as keyboards and desktops differ in which of the two they report for
    // the same key.
    nav.meta = (mods & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
    nav.app_uri = is_app_uri(uri);
    return nav;
}

// Navigation stays on the application's own origin: links elsewhere, new
// windows and files dropped onto the view (which would open them) are
// refused, except the web, mail and telephone links that the file and URL
// opener hands to the system's default program.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Other decisions, such as those about responses, are left to WebKit: FALSE means not handled
    // here.
    if (!new_window && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto& entry = *static_cast<ViewEntry*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    LinkDecision verdict = decide_link(navigation_of(action, new_window, uri));
    if (verdict == LinkDecision::Follow) return FALSE;
    // The decision is ignored below whether or not the opener is there, so the page stays where it
    // is while the other program starts.
    if (verdict == LinkDecision::OpenWithDefaultProgram && opener_registered(*entry.shell)) open_link(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto& entry = *static_cast<ViewEntry*>(data);
    // The entry itself stays in shell.views, as signal handlers hold its address; null pointers
    // mark it closed, and emit and the choosers skip it.
    entry.window = nullptr;
    entry.view = nullptr;
    Shell& shell = *entry.shell;
    for (const auto& v : shell.views) {
        // One window still open keeps the loop running. With two windows, closing the first
        // returns here and closing the second quits.
        if (v->window != nullptr) return;
    }
    if (shell.loop != nullptr) g_main_loop_quit(shell.loop);
}

// Returns a reference that the caller must release, or null for empty or unreadable data, in which
// case the windows go without an icon.
GdkPixbuf* icon_pixbuf(std::string_view png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // close comes first in the condition so that it runs even after a failed write: a loader must
    // be closed before it is released.
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The pixbuf belongs to the loader and would go with it; the extra reference lets it
        // outlive the unref below.
        if (pixbuf != nullptr) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

// The media route over the library, as the asset scheme serves it.  Without
// it the window still shows everything but videos, so a failure is told on
// stderr and the window opens.
std::unique_ptr<MediaRoute> open_media_route(Shell& shell) {
    // Looks nothing up yet: the folder is asked for when the route calls this function. The copies
    // of the callback and the shared state keep it usable without the Shell.
    auto root = [files = shell.context.local_file_root,
                 shared = shell.shared]() -> std::optional<std::string> {
        if (!files) return std::nullopt;
        return files(AppHandle(shared));
    };
    auto media = std::make_unique<MediaRoute>(root, shell.context.local_file_private);
    // Only listening happens here, because build needs the route's origin for the page policy; run
    // calls start once the windows exist.
    if (auto listening = media->listen(); !listening.ok()) {
        std::fprintf(stderr, "videos will not play in the window: %s\n",
                     error_text(listening.error()).c_str());
        return nullptr;
    }
    return media;
}

// Tells the page, before its scripts run, where the media route's files are
// (the page's bridge reads it); a value of the page's global object that the
// page cannot change.
void add_media_base(WebKitUserContentManager* content, const MediaRoute& media) {
    // Dumping the base as JSON yields a quoted and escaped script literal, so no character in it
    // can end the string early.
    std::string source =
        "Object.defineProperty(window, '__mireldaMedia', {value: " + json(media.base()).dump() +
        ", writable: false, configurable: false});";
    const char* const allow[] = {"mirelda://app/*", nullptr};
    // Limited to the top frame and to the application's own pages, so a frame or a foreign page
    // does not learn the address.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void create_window(Shell& shell, const WindowConfig& config, WebKitWebContext* web_context, GdkPixbuf* icon) {
    // The signals below receive this entry's raw address. It lives on the heap, so it stays put
    // when the unique_ptr moves into shell.views at the end.
    auto entry = std::make_unique<ViewEntry>();
    entry->shell = &shell;
    entry->label = config.label;

    entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(entry->window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (icon != nullptr) gtk_window_set_icon(window, icon);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler and the media script must be in place before the page is loaded, or its first
    // scripts could run without them.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "mirelda", nullptr);
    if (shell.media) add_media_base(content, *shell.media);
    g_signal_connect(content, "script-message-with-reply-received::mirelda", G_CALLBACK(on_script_message),
                     entry.get());
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                               "user-content-manager", content, nullptr));
    // The view holds its own reference to the content manager.
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(entry->view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    auto console = env_var("MIRELDA_WEB_CONSOLE");
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, console && *console == "1");

    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), entry.get());
    g_signal_connect(entry->window, "destroy", G_CALLBACK(on_window_destroy), entry.get());
    gtk_container_add(GTK_CONTAINER(entry->window), GTK_WIDGET(entry->view));

    std::string url = std::string(kAppOrigin) + "/" + config.url;
    webkit_web_view_load_uri(entry->view, url.c_str());
    gtk_widget_show_all(entry->window);
    gtk_widget_grab_focus(GTK_WIDGET(entry->view));
    shell.views.push_back(std::move(entry));
}

// Runs in two steps: build prepares the media route and the page policy, then run creates the
// windows and holds the main thread until the loop ends. emit, exit and choose_device_folder post
// their work to the main loop, so shell_ is not touched from the calling thread. native_window and
// run_on_main_thread answer at once and read atomics instead.
class DesktopBackend : public WindowBackend {
  public:
    Result<void> build(const AppContext& context, std::shared_ptr<AppShared> shared) override {
        if (!desktop_available()) return AppError::message("no display to open the window on");
        shell_.context = context;
        shell_.shared = std::move(shared);
        std::string file_sources = std::string(kFileScheme) + ":";
        shell_.media = open_media_route(shell_);
        // The origin joins the file sources only when the route listens, which is why the policy
        // is written after open_media_route.
        if (shell_.media) file_sources += " " + shell_.media->origin();
        if (context.content_security_policy) {
            shell_.page_policy = context.content_security_policy(kAppOrigin, file_sources);
        }
        return ok();
    }

    int run(const std::function<void()>& ready) override {
        // Comes before the windows because on_window_destroy quits this loop; the schemes likewise
        // precede them, since create_window starts loading the page at once.
        shell_.loop = g_main_loop_new(nullptr, FALSE);
        WebKitWebContext* web_context = webkit_web_context_get_default();
        register_schemes(shell_, web_context);
        GdkPixbuf* icon = icon_pixbuf(shell_.context.icon_png);
        for (const auto& w : shell_.context.windows) create_window(shell_, w, web_context, icon);
        // Each window keeps its own reference to the icon.
        if (icon != nullptr) g_object_unref(icon);

        // Set before ready(), so that native_window already succeeds for code called from there.
        window_shown_.store(!shell_.views.empty());
        ready();
        if (shell_.media) {
            if (auto started = shell_.media->start(); !started.ok()) {
                std::fprintf(stderr, "videos will not play in the window: %s\n",
                             error_text(started.error()).c_str());
            }
        }
        // A quit sent before the loop runs would be lost, as g_main_loop_run marks the loop as
        // running again; the flag covers an exit handled earlier.
        if (!shell_.exit_requested) g_main_loop_run(shell_.loop);
        // Work queued from now on would not be run, so run_on_main_thread starts refusing it.
        loop_ended_.store(true);
        window_shown_.store(false);
        if (shell_.media) shell_.media->stop();
        return shell_.exit_code;
    }

    void emit(std::string event, std::string payload_json) override {
        on_main([this, event = std::move(event), payload = std::move(payload_json)] {
            for (const auto& entry : shell_.views) {
                if (entry->view == nullptr) continue;
                // Built anew for each view because g_variant_builder_end uses the builder up. The
                // keys become the variables of kEmitBody: event "x" with payload "{}" calls
                // __mireldaEmit("x", {}). No callback is given, so a failure in the page goes
                // unreported.
                GVariantBuilder args;
                g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
                g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
                webkit_web_view_call_async_javascript_function(entry->view, kEmitBody, -1,
                                                               g_variant_builder_end(&args), nullptr, nullptr,
                                                               nullptr, nullptr, nullptr);
            }
        });
    }

    void exit(int code) override {
        on_main([this, code] {
            // The first request wins: exit(0) followed by exit(3) ends with 0.
            if (shell_.exit_requested) return;
            shell_.exit_requested = true;
            shell_.exit_code = code;
            if (shell_.loop != nullptr) g_main_loop_quit(shell_.loop);
        });
    }

    void choose_device_folder(std::string title, FolderChoiceDone done) override {
        on_main([this, title = std::move(title), done = std::move(done)]() mutable {
            // The first window still open becomes the chooser's parent. With none left, or once an
            // exit is requested, done is told of the failure, so the caller is not left waiting.
            GtkWindow* parent = nullptr;
            for (const auto& entry : shell_.views) {
                if (entry->window != nullptr) {
                    parent = GTK_WINDOW(entry->window);
                    break;
                }
            }
            if (parent == nullptr || shell_.exit_requested) {
                return done({FolderChoice::Outcome::Failed, "", "la fenêtre est fermée"});
            }
            open_device_folder_dialog(parent, title, std::move(done));
        });
    }

    Result<void> native_window() const override {
        if (!window_shown_.load()) return AppError::io_other("la fenêtre n'est pas ouverte");
        return ok();
    }

    Result<void> run_on_main_thread(std::function<void()> work) override {
        if (loop_ended_.load()) return AppError::io_other("la boucle principale est arrêtée");
        on_main(std::move(work));
        return ok();
    }

  private:
    Shell shell_;
    // Written by run on the main thread and read by callers on other threads, hence atomic.
    std::atomic<bool> window_shown_{false};
    std::atomic<bool> loop_ended_{false};
};

}  // namespace

// Queues fn for the main thread, even when called from it: it does not run before this returns.
// Calls made one after another run in that order, since their sources share one priority.
void on_main(std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    // Idle sources default to a lower priority and would wait behind redraws and other events;
    // this puts replies on a par with them.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            // Runs once; removing the source then calls the notifier below, which deletes the heap
            // copy of the function and whatever it captured.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    // Null stands for the global default context, the one the main loop runs. Attaching is allowed
    // from any thread, and the context keeps its own reference.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace mirelda::platform::desktop

namespace mirelda::platform {

bool desktop_available() {
    // The static makes GTK initialise at most once, and the first answer stands for the life of
    // the process.
    static const bool available = [] {
        if (!has_display()) return false;
        // The names are set before gtk_init_check because GDK takes the program's window class
        // from them as it starts.
        g_set_prgname("mirelda");
        g_set_application_name("Mirelda");
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return available;
}

std::unique_ptr<WindowBackend> make_desktop_backend() {
    return std::make_unique<desktop::DesktopBackend>();
}

}  // namespace mirelda::platform
