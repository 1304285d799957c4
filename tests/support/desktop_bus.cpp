/*
 * Starts a dbus-daemon for the test, drives GLib's default main context from a second thread, and
 * serves a ShowItems method on that bus. The bus has to come first, since its constructor sets the
 * address variable that the file manager reads when it connects. The file manager opens and closes
 * its connection through DesktopLoop::run, so its callbacks arrive on the loop's thread, while
 * calls() copies the record under a mutex. A bus or a name that cannot be had leaves its reason in
 * refusal_. The loop must outlive the file manager, whose destructor still runs work on it.
 */
#include "support/desktop_bus.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "support/test_env.h"

namespace mirelda::test {

namespace fs = std::filesystem;

PrivateSessionBus::PrivateSessionBus() {
    const fs::path dir = fresh_dir("bus");
    const fs::path socket = dir / "socket";
    const fs::path config = dir / "session.conf";
    write_file(config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
                   socket.string() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Absolute, because ChildProcess starts it with execv, which does not search PATH.
    const fs::path program = "/usr/bin/dbus-daemon";
    if (!fs::exists(program)) {
        refusal_ = "dbus-daemon is missing (Debian package dbus-daemon)";
        return;
    }
    // With --nofork the daemon stays the direct child, so stop() signals and reaps the daemon
    // itself; the address it prints on standard output is what the wait below looks for.
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        program.string(), "--config-file=" + config.string(), "--nofork", "--print-address=1"});
    if (!daemon_->wait_for_output("unix:", 20)) {
        refusal_ = "dbus-daemon did not start";
        return;
    }
    // Set only here: started() tests it for emptiness, so both early returns above leave it false.
    address_ = "unix:path=" + socket.string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // Null when the program was missing.
    if (daemon_) daemon_->stop(SIGTERM);
}

struct DesktopLoop::State {
    // A null context stands for the default one, the same that post() targets.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread thread;
};

DesktopLoop::DesktopLoop() : state_(std::make_shared<State>()) {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    // The thread keeps a reference of its own to the state. `running` lives on the constructor's
    // stack and may be captured by reference only because the constructor waits for it before
    // returning.
    state_->thread = std::thread([state = state_, &running] {
        // Taken before anyone can post: g_main_context_invoke runs the function in the calling
        // thread when it can acquire the context, so on an unowned context the work would run on
        // the test's thread.
        g_main_context_acquire(g_main_context_default());
        g_main_context_invoke(
            nullptr,
            [](gpointer p) -> gboolean {
                static_cast<std::promise<void>*>(p)->set_value();
                return G_SOURCE_REMOVE;
            },
            &running);
        g_main_loop_run(state->loop);
        g_main_context_release(g_main_context_default());
    });
    started.wait();
}

DesktopLoop::~DesktopLoop() {
    // Quitting is posted, not called directly: a quit that came before g_main_loop_run had started
    // would be lost, and the join would wait for ever.
    post([loop = state_->loop] { g_main_loop_quit(loop); });
    state_->thread.join();
    g_main_loop_unref(state_->loop);
}

void DesktopLoop::post(std::function<void()> work) {
    // GLib carries only a plain pointer, so the function moves to the heap and the destroy
    // notifier below deletes it after its one run. Posted from the loop's own thread, which owns
    // the context, it runs at once, before post() returns.
    auto* fn = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            // Keeping the source would run the work again and again.
            return G_SOURCE_REMOVE;
        },
        fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// `work` and `done` are captured by reference, which holds because this call does not return
// before the work has run. Called on the loop's own thread it does not block itself, as post()
// then runs the work on the spot.
void DesktopLoop::run(const std::function<void()>& work) {
    std::promise<void> done;
    post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// `m` guards `calls`, appended on the loop's thread and copied on the test's. `fail` is set before
// the object is registered, and the GLib handles are touched only by work run on the loop's
// thread.
struct StandInFileManager::State {
    bool fail = false;
    mutable std::mutex m;
    std::vector<std::vector<std::string>> calls;
    GDBusConnection* bus = nullptr;
    guint object = 0;
    GDBusNodeInfo* node = nullptr;
};

namespace {

// GDBus checks the arguments of a call against this signature before it reaches on_method, so the
// "(as&s)" format there can rely on their types.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<StandInFileManager::State*>(data);
    // A refused call is answered with an error and not recorded, so calls() stays empty when
    // `fail` is set.
    if (g_strcmp0(method, "ShowItems") != 0 || state->fail) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "the stand-in refuses");
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // "as" yields a new iterator, freed below, while "&s" only borrows text inside `params`; the
    // URIs are therefore copied into strings that outlast the call.
    g_variant_get(params, "(as&s)", &iter, &startup);
    std::vector<std::string> uris;
    const gchar* uri = nullptr;
    while (g_variant_iter_next(iter, "&s", &uri)) uris.emplace_back(uri);
    g_variant_iter_free(iter);
    {
        std::lock_guard lock(state->m);
        state->calls.push_back(std::move(uris));
    }
    // Sent after the record is made: a client that has its answer finds its call in calls()
    // already.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_method, nullptr, nullptr, {}};

}  // namespace

StandInFileManager::StandInFileManager(DesktopLoop& loop, bool fail)
    : loop_(loop), state_(std::make_shared<State>()) {
    state_->fail = fail;
    // GDBus delivers method calls to the main context of the thread that registered the object,
    // hence the registration on the loop's thread. run() blocks, so serving() and refusal() are
    // settled once the constructor returns.
    loop_.run([this] {
        GError* error = nullptr;
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        // A connection of its own, not GLib's shared one, so that the destructor may close it.
        state_->bus = g_dbus_connection_new_for_address_sync(
            address != nullptr ? address : "",
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (state_->bus == nullptr) {
            refusal_ = error != nullptr ? error->message : "no bus";
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_set_exit_on_close(state_->bus, FALSE);
        state_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // The object is in place before the name is requested, so whoever sees the name owned can
        // call it. The state goes in as a raw pointer without a destroy notifier and must outlive
        // the registration.
        state_->object = g_dbus_connection_register_object(state_->bus, "/org/freedesktop/FileManager1",
                                                           state_->node->interfaces[0], &kVTable,
                                                           state_.get(), nullptr, &error);
        GVariant* reply = g_dbus_connection_call_sync(
            state_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr || state_->object == 0) {
            refusal_ = error != nullptr ? error->message : "the name could not be owned";
            g_clear_error(&error);
            if (reply != nullptr) g_variant_unref(reply);
            return;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        // Any other answer leaves serving_ false with a reason, though the bus call itself
        // succeeded.
        serving_ = answer == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        if (!serving_) refusal_ = "the name has another owner";
    });
}

StandInFileManager::~StandInFileManager() {
    // On the loop's thread no on_method can be under way at the same time. The object is
    // unregistered before the connection closes, and the null and zero tests cover a constructor
    // that stopped early.
    loop_.run([state = state_] {
        if (state->bus != nullptr) {
            if (state->object != 0) g_dbus_connection_unregister_object(state->bus, state->object);
            g_dbus_connection_close_sync(state->bus, nullptr, nullptr);
            g_object_unref(state->bus);
        }
        if (state->node != nullptr) g_dbus_node_info_unref(state->node);
    });
}

std::vector<std::vector<std::string>> StandInFileManager::calls() const {
    std::lock_guard lock(state_->m);
    return state_->calls;
}

}  // namespace mirelda::test
