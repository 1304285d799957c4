/*
 * Checks how a command name and its JSON arguments become a reply, from the static command table
 * down to the texts the page reads. The first tests compare the table and its name lookup with a
 * list kept here by hand. The next ones send calls through a headless window layer over a fresh
 * library and compare whole reply texts. Later tests go below that layer: they hand the
 * dispatcher, or its blocking-pool and reply helpers, a responder that records the reply and the
 * thread it came from. Expected argument errors are built by `arg_error` and `missing`, so their
 * wording is kept in one place.
 */
#include "commands/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "commands/invocation.h"
#include "commands/reply.h"
#include "core/db/catalog.h"
#include "core/state.h"
#include "platform/threads.h"
#include "support/headless_app.h"
#include "support/test_env.h"
#include "update/update_client.h"
#include "update_settings.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::HeadlessApp;

// What the update commands answer with the build's endpoint, a reserved
// example host for which no request is sent.
const std::string kNoUpdater =
    fmt::format("Mises à jour indisponibles : {} est une adresse d'exemple, sans serveur de mises à jour",
                kUpdateEndpoint);
// Has to stay below `kNoUpdater`, which it copies in: namespace-scope objects of one source file
// are initialised in the order they are defined. Doubled braces come out as single ones, and the
// two `{}` take the site and the sentence. Both are pasted in without JSON escaping, so neither
// may contain a quote or a backslash. The version stands three times in the literal, as current,
// as latest and in the message, and the three change together.
const std::string kNoUpdaterStatus = fmt::format(
    R"({{"currentVersion":"0.3.0","latestVersion":"0.3.0","updateAvailable":false,"downloadUrl":"{}",)"
    R"("msiUrl":null,"message":"Vous utilisez Mirelda v0.3.0. {}"}})",
    update::site_of(kUpdateEndpoint), kNoUpdater);

// The 47 commands, written out independently of the command table.
const std::vector<std::string> kAllCommands = {
    "snapshot",
    "bootstrap",
    "move_photo",
    "set_backup",
    "run_backup",
    "trash_media",
    "empty_trash",
    "share_media",
    "import_phone",
    "set_thumb_px",
    "preview_file",
    "system_label",
    "merge_people",
    "reject_photo",
    "other_groups",
    "export_media",
    "task_control",
    "folder_tally",
    "rescan_faces",
    "import_folder",
    "create_folder",
    "rename_folder",
    "delete_folder",
    "restore_media",
    "ensure_thumbs",
    "rename_person",
    "delete_person",
    "reject_photos",
    "list_removable",
    "delete_folders",
    "move_to_folder",
    "delete_forever",
    "request_thumbs",
    "prewarm_thumbs",
    "set_faces_mode",
    "repair_library",
    "dismiss_summary",
    "set_group_cover",
    "list_duplicates",
    "set_library_path",
    "apply_duplicates",
    "set_person_hidden",
    "check_for_updates",
    "set_empty_folder_prompt",
    "create_person_for_media",
    "apply_update_and_restart",
    "delete_verified_originals",
};

// Gives the set-up step that puts an open catalogue and its `AppState` into an app. The returned
// function holds its own copy of the path, so it may run after the caller's `lib` is gone.
std::function<void(platform::AppHandle)> register_library(const fs::path& lib) {
    return [lib](platform::AppHandle h) {
        auto db = db::open_catalog(db::catalog_path(lib));
        // ASSERT needs a function returning void, which this lambda is. On failure it leaves the
        // lambda alone: no state is registered and the test itself goes on, so the first reported
        // failure is the one to read.
        ASSERT_TRUE(db.ok()) << error_text(db.error());
        // The open catalogue is moved into the state, so the state owns it from here on and `db`
        // must not be used again.
        h.manage(std::make_shared<AppState>(AppConfig{lib.string()}, std::move(db).release_value()));
    };
}

// Googletest builds a new fixture for each test, so folders or settings left by one test are not
// seen by the next. Within one test, all calls share the same app and library.
class DispatcherTest : public ::testing::Test {
  protected:
    // Declared before `app_` because members are initialised in declaration order and `app_` is
    // given a function made from this path. Swapping the two would pass a path that is not yet
    // constructed.
    fs::path lib_ = test::fresh_dir("lib");
    HeadlessApp app_{dispatch_command, register_library(lib_)};
};

// ---- name matching ----

TEST(CommandTable, NamesExactlyTheFortySevenCommandsWithTheirKinds) {
    // Vectors compare element by element, so this fixes the order of the table as well as its
    // content. The hand-written list runs from the shortest name (8 characters) to the longest
    // (25), and a new command has to be put at the same position in both.
    std::vector<std::string> names;
    for (const CommandEntry& e : command_table()) names.emplace_back(e.name);
    EXPECT_EQ(names, kAllCommands);

    // Commands in neither set are expected to be of kind Call, so a new command needs an entry
    // here only if it runs as a task. With 47 names, 7 here and 2 in `runtime`, 38 are left as
    // Call.
    const std::set<std::string> pool = {"snapshot",      "bootstrap",  "import_folder", "import_phone",
                                        "ensure_thumbs", "run_backup", "share_media"};
    const std::set<std::string> runtime = {"check_for_updates", "apply_update_and_restart"};
    for (const CommandEntry& e : command_table()) {
        std::string name(e.name);
        CommandKind want = pool.count(name)      ? CommandKind::RuntimePool
                           : runtime.count(name) ? CommandKind::Runtime
                                                 : CommandKind::Call;
        EXPECT_EQ(e.kind, want) << name;
        // Holds in both directions: a pool command must have a lead-in, and a command of another
        // kind must have none. The lead-in opens the reply when a blocking job throws, which
        // ABlockingJobThatThrowsRepliesItsLeadIn checks.
        EXPECT_EQ(e.lead_in.empty(), want != CommandKind::RuntimePool) << name;
    }
}

TEST(CommandTable, EveryNameMatchesItsOwnEntry) {
    for (const std::string& name : kAllCommands) {
        const CommandEntry* e = match_command(name);
        // An ASSERT rather than an EXPECT, since the next line reads through the pointer.
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->name, name);
    }
}

// What match_command must give for any text: the entry of exactly that name, or none.
const CommandEntry* expected_match(const std::string& text) {
    // A plain scan that shares nothing with the lookup under test, so a mistake there is not
    // repeated here. It returns the address of the table's own entry, and the test below compares
    // addresses, not just names.
    for (const CommandEntry& e : command_table())
        if (e.name == text) return &e;
    return nullptr;
}

TEST(CommandTable, NearMissesMatchNothingElse) {
    // Some of these are chosen by length. Names have 8 to 17 or 23 to 25 characters, so 7 is just
    // below the range, 20 falls in the gap and 26 is just above. The last text has the 8 bytes of
    // "snapshot" with a NUL in place of the second "s". Its length is passed explicitly, as the
    // constructor would otherwise stop at the NUL and keep "snap".
    std::vector<std::string> texts = {"Snapshot",
                                      "snapshot ",
                                      "snapshots",
                                      " snapshot",
                                      "snapsho",
                                      "",
                                      "x",
                                      std::string(20, 'a'),
                                      std::string(26, 'a'),
                                      std::string(7, 's'),
                                      "SET_THUMB_PX",
                                      "task_control\n",
                                      std::string("snap\0hot", 8)};
    for (const std::string& name : kAllCommands) {
        // One character too many, one missing at the end and one missing at the start. Some of
        // these are real names after all, such as "delete_folders" without its last letter, so the
        // expected result is looked up and not assumed to be null.
        texts.push_back(name + "s");
        texts.push_back(name.substr(0, name.size() - 1));
        texts.push_back(name.substr(1));
        // Every byte of the name in turn: each word of the comparison counts.
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string changed = name;
            // Flipping bit 0x20 changes the case of an ASCII letter, "s" (0x73) to "S" (0x53), and
            // turns "_" (0x5F) into 0x7F. The length stays the same, so the mismatch can be found
            // only by comparing the bytes.
            changed[i] = static_cast<char>(changed[i] ^ 0x20);
            texts.push_back(changed);
        }
    }
    for (const std::string& t : texts) {
        // Both sides are pointers, null when nothing matches. The quotes in the message make
        // leading and trailing spaces visible.
        EXPECT_EQ(match_command(t), expected_match(t)) << "'" << t << "'";
    }
    // Two commands are another's name with "s" appended.
    EXPECT_EQ(match_command("delete_folder" + std::string("s"))->name, "delete_folders");
    EXPECT_EQ(match_command("reject_photo" + std::string("s"))->name, "reject_photos");
}

// ---- calls through the window layer, as the interface makes them ----

// `parent` null or absent both mean the top of the library.
TEST_F(DispatcherTest, CreateFolderWithoutParentMakesATopLevelFolder) {
    // The first call sends `parent` as null and the second leaves it out. They run in this order
    // on one library, so the second reply has to list both folders.
    auto a = app_.invoke("create_folder", R"({"name":"A","parent":null,"view":"library"})");
    auto b = app_.invoke("create_folder", R"({"name":"B","view":"library"})");
    ASSERT_TRUE(a.ok) << a.text;
    ASSERT_TRUE(b.ok) << b.text;
    // The reply is searched as text, so the order of the keys and the absence of spaces count too.
    // The closing bracket in the pattern shows that no third folder follows B.
    EXPECT_NE(b.text.find(R"("folders":[{"name":"A","label":"A","depth":0,"count":0},)"
                          R"({"name":"B","label":"B","depth":0,"count":0}])"),
              std::string::npos)
        << b.text;
    EXPECT_TRUE(fs::is_directory(lib_ / "A"));
    EXPECT_TRUE(fs::is_directory(lib_ / "B"));
}

// One call with its expected outcome. `args` is the raw text sent, not a parsed value, so that a
// row can hold malformed JSON. `text` is the whole reply, whether it is a value or an error.
struct Case {
    std::string name;
    std::string args;
    bool ok;
    std::string text;
};

// Builds the common frame of argument errors around a reason. For "px", "set_thumb_px" and
// "invalid type: null, expected u32" it gives "invalid args `px` for command `set_thumb_px`:
// invalid type: null, expected u32".
std::string arg_error(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}
// An absent key uses the same frame, so the command and the key each appear twice: "invalid args
// `px` for command `set_thumb_px`: command set_thumb_px missing required key px".
std::string missing(const std::string& key, const std::string& command) {
    return arg_error(key, command, "command " + command + " missing required key " + key);
}

TEST_F(DispatcherTest, RepliesOfATableOfCalls) {
    // The rows run in order against one app and one library, so a row added here must not depend
    // on a clean state if an earlier row changes it. The two create_folder rows both fail on an
    // argument and create nothing.
    const std::vector<Case> cases = {
        // A good call, and each way its one argument can be wrong.
        {"set_thumb_px", R"({"px":200})", true, "200"},
        {"set_thumb_px", R"({})", false, missing("px", "set_thumb_px")},
        {"set_thumb_px", R"([200])", false, missing("px", "set_thumb_px")},
        {"set_thumb_px", R"({oops)", false, missing("px", "set_thumb_px")},
        {"set_thumb_px", R"({"px":"200"})", false,
         arg_error("px", "set_thumb_px", R"(invalid type: string "200", expected u32)")},
        {"set_thumb_px", R"({"px":150.5})", false,
         arg_error("px", "set_thumb_px", "invalid type: floating point `150.5`, expected u32")},
        {"set_thumb_px", R"({"px":-1})", false,
         arg_error("px", "set_thumb_px", "invalid value: integer `-1`, expected u32")},
        {"set_thumb_px", R"({"px":4294967296})", false,
         arg_error("px", "set_thumb_px", "invalid value: integer `4294967296`, expected u32")},
        {"set_thumb_px", R"({"px":null})", false,
         arg_error("px", "set_thumb_px", "invalid type: null, expected u32")},
        // Ids: a text is refused, a negative id accepted, a number past i64 refused.
        {"preview_file", R"({"id":"12"})", false,
         arg_error("id", "preview_file", R"(invalid type: string "12", expected i64)")},
        {"preview_file", R"({"id":1.5})", false,
         arg_error("id", "preview_file", "invalid type: floating point `1.5`, expected i64")},
        {"preview_file", R"({"id":9223372036854775808})", false,
         arg_error("id", "preview_file", "invalid value: integer `9223372036854775808`, expected i64")},
        {"preview_file", R"({"id":-12})", false, "Élément introuvable."},
        // Arguments are read in order: the first one that fails is the reply.
        {"trash_media", R"({"ids":[1,2]})", false, missing("view", "trash_media")},
        {"trash_media", R"({"view":3})", false, missing("ids", "trash_media")},
        {"trash_media", R"({"ids":[1,"2"],"view":"library"})", false,
         arg_error("ids", "trash_media", R"(invalid type: string "2", expected i64)")},
        {"move_photo", R"({"mediaId":1,"fromId":2,"view":"library"})", false, missing("toId", "move_photo")},
        {"set_empty_folder_prompt", R"({"ask":"yes","view":"library"})", false,
         arg_error("ask", "set_empty_folder_prompt", R"(invalid type: string "yes", expected a boolean)")},
        {"folder_tally", R"({"paths":"A"})", false,
         arg_error("paths", "folder_tally", "invalid type: string \"A\", expected a sequence")},
        // The one optional argument.
        {"create_folder", R"({"name":"A","parent":3,"view":"library"})", false,
         arg_error("parent", "create_folder", "invalid type: integer `3`, expected a string")},
        {"create_folder", R"({"name":"A","parent":null})", false, missing("view", "create_folder")},
        // Commands without arguments accept anything.
        {"dismiss_summary", R"("x")", true, "null"},
        {"delete_verified_originals", R"({"any":1})", true, R"({"deleted":0,"skipped":0,"remaining":0})"},
        {"folder_tally", R"({"paths":[],"extra":true})", true, R"({"photos":0,"videos":0})"},
        // The task list's command.
        {"task_control", R"({"id":"import","action":"pause"})", true, "null"},
        {"task_control", R"({"id":"import","action":"stop"})", false, "Action inconnue."},
        {"task_control", R"({"action":"pause"})", false, missing("id", "task_control")},
        // Task commands: their arguments are read inside the task.
        {"snapshot", R"({"view":"nowhere"})", false, "Vue inconnue."},
        {"snapshot", R"({})", false, missing("view", "snapshot")},
        {"snapshot", R"({"view":1})", false,
         arg_error("view", "snapshot", "invalid type: integer `1`, expected a string")},
        {"import_folder", R"({})", false, missing("path", "import_folder")},
        {"share_media", R"({"ids":[1]})", false, missing("compressed", "share_media")},
        {"ensure_thumbs", R"({"ids":[1]})", true, R"([{"id":1,"path":null}])"},
        {"ensure_thumbs", R"({"ids":[1,"2"]})", false,
         arg_error("ids", "ensure_thumbs", "invalid type: string \"2\", expected i64")},
        {"run_backup", R"(null)", false, "Choisissez un dossier de sauvegarde."},
        {"check_for_updates", R"({})", true, kNoUpdaterStatus},
        {"apply_update_and_restart", R"({})", false, missing("msiUrl", "apply_update_and_restart")},
        // Names that are no command.
        {"Snapshot", R"({"view":"library"})", false, "Command Snapshot not found"},
        {"snapshot ", R"({"view":"library"})", false, "Command snapshot  not found"},
        {"snapshots", R"({"view":"library"})", false, "Command snapshots not found"},
        {std::string(20, 'a'), "{}", false, "Command " + std::string(20, 'a') + " not found"},
        {std::string(26, 'a'), "{}", false, "Command " + std::string(26, 'a') + " not found"},
        {"", "{}", false, "Command  not found"},
    };
    for (const Case& c : cases) {
        auto r = app_.invoke(c.name, c.args);
        // The reply is printed here because a wrong `ok` is hard to understand without the text
        // that came with it. Both checks are EXPECTs, so one bad row does not hide the rows after
        // it.
        EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.args << " -> " << r.text;
        EXPECT_EQ(r.text, c.text) << c.name << " " << c.args;
    }
}

// A value of the argument's type that the reader accepts.
nlohmann::json sample_of(ArgType type) {
    // These values have to get past the reader, but they need not make sense to the command: the
    // calls built from them still lack an argument or hold a wrong one.
    switch (type) {
        case ArgType::Id:
            return 1;
        case ArgType::IdList:
            // Written with `array()` so that a single element stays a list. A bare `{1}` may be
            // taken as the number itself, depending on how the braces are resolved.
            return nlohmann::json::array({1});
        case ArgType::Text:
            return "x";
        case ArgType::OptionalText:
            // Null is a valid value for an optional text, so it stands for "given, but empty" in
            // the calls that test the arguments after it.
            return nullptr;
        case ArgType::TextList:
            return nlohmann::json::array({"x"});
        case ArgType::Boolean:
            return false;
        case ArgType::Size:
            return 1;
    }
    return nullptr;
}

// A value that the argument's reader refuses, and the reason it gives.
std::pair<nlohmann::json, std::string> refused_by(ArgType type) {
    // The second half of each pair is just the reason. The caller puts it into `arg_error` with
    // the key and the command under test.
    switch (type) {
        case ArgType::Id:
            return {"1", R"(invalid type: string "1", expected i64)"};
        case ArgType::IdList:
            // The list itself is of the wrong type here. A wrong element inside a list gives the
            // element's reason instead, for example "expected i64", and is covered by
            // `argument_cases`.
            return {1, "invalid type: integer `1`, expected a sequence"};
        case ArgType::Text:
        case ArgType::OptionalText:
            // One value serves both text types because a number is refused by each. Null would not
            // do, as the optional one accepts it.
            return {1, "invalid type: integer `1`, expected a string"};
        case ArgType::TextList:
            return {"x", R"(invalid type: string "x", expected a sequence)"};
        case ArgType::Boolean:
            return {1, "invalid type: integer `1`, expected a boolean"};
        case ArgType::Size:
            // The one case refused for its range and not its type: -1 is an integer but does not
            // fit an unsigned size, so the reason says "invalid value" and not "invalid type".
            return {-1, "invalid value: integer `-1`, expected u32"};
    }
    return {nullptr, ""};
}

// Each handler reads exactly the arguments its table entry declares, in their
// order and with their types: given the arguments before one of them, the
// reply names that one as missing; given it with a value of another type,
// the reply names it with its reader's reason.  Nothing runs, since the
// call always lacks an argument or has a wrong one.
TEST_F(DispatcherTest, HandlersReadTheArgumentsTheTableDeclares) {
    // Counts the arguments actually tested. Without it, an empty table or entries that declare no
    // arguments would let the loops pass without checking anything.
    std::size_t checked = 0;
    for (const CommandEntry& e : command_table()) {
        std::string name(e.name);
        // Holds good values for the arguments already handled. For trash_media the calls are {}
        // and {"ids":1}, then {"ids":[1]} and {"ids":[1],"view":1}. A handler reading `view` first
        // would fail on the very first call.
        nlohmann::json before = nlohmann::json::object();
        for (const ArgDeclaration& arg : e.args) {
            std::string key(arg.key);
            SCOPED_TRACE(name + " " + key);
            // Leaving out an optional text is no error, so there is no missing-key reply to
            // expect. Reading would move on and name the next argument instead.
            if (arg.type != ArgType::OptionalText) {
                EXPECT_EQ(app_.invoke(name, before.dump()).text, missing(key, name));
            }
            auto [value, reason] = refused_by(arg.type);
            // The bad value goes into a copy. `before` has to stay acceptable, or the following
            // arguments would not be reached.
            nlohmann::json wrong = before;
            wrong[key] = value;
            EXPECT_EQ(app_.invoke(name, wrong.dump()).text, arg_error(key, name, reason));
            before[key] = sample_of(arg.type);
            ++checked;
        }
    }
    // The total number of arguments declared over all 47 commands. It changes whenever a command
    // gains or loses an argument, so the number is updated along with the table.
    EXPECT_EQ(checked, 74u);
}

TEST_F(DispatcherTest, EveryCommandIsKnownAndAnswers) {
    for (const std::string& name : kAllCommands) {
        // With an empty object, a command that requires an argument stops at the first missing
        // key. Those that take none run for real on the temporary library, so their replies vary
        // and are not compared with a fixed text.
        auto r = app_.invoke(name, "{}");
        // Both checks rule out one exact text each, so these literals have to be kept in step with
        // the wording used by the window layer and the headless app.
        EXPECT_NE(r.text, "Command " + name + " not found") << name;
        EXPECT_NE(r.text, "<no reply within 10 s>") << name;
    }
}

TEST_F(DispatcherTest, EachTaskReplyGoesToItsOwnCall) {
    // Three calls to the same command are started before any reply is read. Each has a different
    // mistake, so each reply text can belong to one call only, and a mix-up between them would
    // show.
    auto a = app_.invoke_async("snapshot", R"({})");
    auto b = app_.invoke_async("snapshot", R"({"view":true})");
    auto c = app_.invoke_async("snapshot", R"({"view":"corbeille"})");
    // The waits come first and are ASSERTs because `get()` has no time limit: on a lost reply it
    // would hang the whole run instead of failing this test.
    ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(c.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(a.get().text, missing("view", "snapshot"));
    EXPECT_EQ(b.get().text, arg_error("view", "snapshot", "invalid type: boolean `true`, expected a string"));
    EXPECT_EQ(c.get().text, "Vue inconnue.");
}

// ---- the arms, seen from the dispatcher's caller ----

struct Answer {
    bool ok = false;
    std::string text;
    std::thread::id thread;
    std::string thread_name;
};

// Stands in for the window layer's responder. Both kinds of reply go through `record`, which hands
// the first to the waiting test through a promise and counts them all, so an extra reply is
// noticed and not lost.
class RecordingResponder : public platform::Responder {
  public:
    void resolve(std::string text) override { record(true, std::move(text)); }
    void reject(std::string text) override { record(false, std::move(text)); }
    // Can be called once per responder, since a promise gives out its future a single time and
    // throws on a second request.
    std::future<Answer> future() { return promise_.get_future(); }
    int replies() const { return replies_.load(); }

  private:
    void record(bool ok, std::string text) {
        // `fetch_add` returns the count before the addition: 0 for the first reply, which goes on,
        // and 1 or more for later ones, which are counted and dropped. Setting the promise twice
        // would throw on the replying thread. As the count goes up before the promise is set, a
        // test that has received the answer reads at least 1 from `replies()`.
        if (replies_.fetch_add(1) > 0) return;
        // The thread is read here, inside the reply, because this code runs on the thread that
        // replies. Read after `get()`, it would be the test's own thread.
        promise_.set_value(Answer{ok, std::move(text), std::this_thread::get_id(),
                                  platform::current_thread_name().value_or("?")});
    }
    std::promise<Answer> promise_;
    std::atomic<int> replies_{0};
};

// What one direct call to the dispatcher left behind. The responder is kept beside the future so
// that replies can still be counted after the answer has been taken.
struct Direct {
    bool handled = false;
    std::shared_ptr<RecordingResponder> responder;
    std::future<Answer> answer;
    bool ready_at_return = false;
};

// Calls the dispatcher without the window layer in between, so its return value and the moment of
// the reply can be seen, which `app_.invoke` does not show.
Direct dispatch_directly(const HeadlessApp& app, const std::string& name, const std::string& args) {
    Direct d;
    d.responder = std::make_shared<RecordingResponder>();
    d.answer = d.responder->future();
    // This parse throws on malformed JSON, so `args` must be valid here. Malformed bodies are
    // tested through `app_.invoke`, which takes the raw text.
    platform::Invocation inv{name, nlohmann::json::parse(args), app.handle(), d.responder};
    d.handled = dispatch_command(inv);
    // A wait of zero seconds only looks at the state. It has to follow the dispatch directly. True
    // does not by itself prove a reply on the same thread, as a quick task could be done by now,
    // so the tests compare thread ids as well.
    d.ready_at_return = d.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return d;
}

TEST_F(DispatcherTest, AnUnknownNameIsRefusedWithoutAReply) {
    Direct d = dispatch_directly(app_, "snapshots", R"({"view":"library"})");
    // The dispatcher reports an unknown name by returning false and leaves the responder
    // untouched. The "Command snapshots not found" text seen in the table of calls is therefore
    // added by its caller. A reply from here as well would answer the same call twice.
    EXPECT_FALSE(d.handled);
    EXPECT_FALSE(d.ready_at_return);
    EXPECT_EQ(d.responder->replies(), 0);
}

TEST_F(DispatcherTest, ACallCommandRepliesBeforeReturningOnTheCallingThread) {
    Direct d = dispatch_directly(app_, "set_thumb_px", R"({"px":150})");
    EXPECT_TRUE(d.handled);
    // Stops the test if there is no reply yet, because the `get()` below would otherwise wait
    // without limit.
    ASSERT_TRUE(d.ready_at_return);
    Answer a = d.answer.get();
    EXPECT_TRUE(a.ok);
    // 150 lies between the limits of 120 and 260 that the size cases further down show, so it
    // comes back unchanged.
    EXPECT_EQ(a.text, "150");
    EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, TaskCommandsReplyLaterFromTheRuntime) {
    // `ok` is last and defaults to false, so the rows that expect an error can leave it out. Only
    // the two successful rows spell it out.
    struct TaskCase {
        std::string name;
        std::string args;
        std::string thread;
        std::string text;
        bool ok = false;
    };
    // The thread name shows how far a call got. Work that blocks replies from "mirelda-blocking",
    // while the update commands and a failed argument reply from "mirelda-worker". The two
    // import_folder rows show both sides: a path that is read but unusable is refused in the
    // blocking job, a missing path before it.
    const std::vector<TaskCase> cases = {
        {"snapshot", R"({"view":"person:x"})", "mirelda-blocking", "Personne inconnue."},
        {"import_folder", R"({"path":"/nowhere"})", "mirelda-blocking",
         "Choisissez un dossier qui contient des photos ou des vidéos."},
        // The headless layer has no folder chooser to show.
        {"import_phone", R"({})", "mirelda-blocking",
         "Impossible d'ouvrir le sélecteur : aucune fenêtre dans ce mode"},
        {"ensure_thumbs", R"({"ids":[]})", "mirelda-blocking", "[]", true},
        {"run_backup", R"({})", "mirelda-blocking", "Choisissez un dossier de sauvegarde."},
        // Nothing is copied for a share that no window could show.
        {"share_media", R"({"ids":[1],"compressed":false})", "mirelda-blocking",
         "Fenêtre introuvable : ce mode n'a pas de fenêtre"},
        {"check_for_updates", R"({})", "mirelda-worker", kNoUpdaterStatus, true},
        {"apply_update_and_restart", R"({"msiUrl":"x"})", "mirelda-worker", kNoUpdater},
        // An argument error comes from the task, before any blocking job.
        {"import_folder", R"({})", "mirelda-worker", missing("path", "import_folder")},
    };
    for (const TaskCase& c : cases) {
        Direct d = dispatch_directly(app_, c.name, c.args);
        EXPECT_TRUE(d.handled) << c.name;
        ASSERT_EQ(d.answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        Answer a = d.answer.get();
        // This is the check that the reply was not given during the dispatch. `ready_at_return` is
        // not used for it, since a fast task may have replied before the dispatcher's caller
        // looks.
        EXPECT_NE(a.thread, std::this_thread::get_id()) << c.name;
        EXPECT_EQ(a.thread_name, c.thread) << c.name;
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.text, c.text) << c.name;
        // Read after the answer has arrived, so the count is at least 1. A value of 2 would mean
        // that both the task and its blocking job had replied.
        EXPECT_EQ(d.responder->replies(), 1) << c.name;
    }
}

TEST_F(DispatcherTest, ABlockingJobThatThrowsRepliesItsLeadIn) {
    struct LeadCase {
        std::string name;
        std::string text;
    };
    // The seven commands of the pool set above, each with its own lead-in. The job is the same in
    // all rows, so the difference in the replies comes from the command name in the invocation
    // alone.
    const std::vector<LeadCase> cases = {
        {"snapshot", "Affichage interrompu : disque parti"},
        {"bootstrap", "Ouverture interrompue : disque parti"},
        {"import_folder", "Import interrompu : disque parti"},
        {"import_phone", "Import téléphone interrompu : disque parti"},
        {"ensure_thumbs", "Miniatures interrompues : disque parti"},
        {"run_backup", "Sauvegarde interrompue : disque parti"},
        {"share_media", "Partage interrompu : disque parti"},
    };
    for (const LeadCase& c : cases) {
        auto responder = std::make_shared<RecordingResponder>();
        auto answer = responder->future();
        platform::Invocation inv{c.name, nlohmann::json::object(), app_.handle(), responder};
        // The job is passed in directly, since the real commands cannot be made to throw on
        // demand. The return type is spelled out because a lambda that only throws would be
        // deduced as returning void. What the exception says ends up after the lead-in, and the
        // exception must not get out of the pool thread.
        reply_from_blocking_pool(inv,
                                 []() -> Result<std::string> { throw std::runtime_error("disque parti"); });
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        Answer a = answer.get();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(responder->replies(), 1);
    }
}

TEST_F(DispatcherTest, ABlockingJobRepliesItsOwnResultOrError) {
    auto responder = std::make_shared<RecordingResponder>();
    auto answer = responder->future();
    platform::Invocation inv{"snapshot", nlohmann::json::object(), app_.handle(), responder};
    // The job returns finished JSON text, which must reach the page as it is. If it were encoded
    // again, the reply would be a quoted string with escaped quotes inside.
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return std::string(R"({"a":1})"); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Answer a = answer.get();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, R"({"a":1})");
    EXPECT_EQ(a.thread_name, "mirelda-blocking");

    auto responder2 = std::make_shared<RecordingResponder>();
    auto answer2 = responder2->future();
    platform::Invocation inv2{"run_backup", nlohmann::json::object(), app_.handle(), responder2};
    // An error that the job returns is shown as it stands. run_backup does have a lead-in,
    // "Sauvegarde interrompue", but that is for jobs that throw, so it must not appear in front of
    // this message.
    reply_from_blocking_pool(inv2, []() -> Result<std::string> {
        return AppError::message("Choisissez un dossier de sauvegarde.");
    });
    ASSERT_EQ(answer2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer2.get().text, "Choisissez un dossier de sauvegarde.");
}

// The import commands clear importRunning in this hook: it must have run by
// the time the page gets any reply, including that of a job that threw.
TEST_F(DispatcherTest, TheHookBeforeTheReplyRunsOnceBeforeEveryReply) {
    // Reads the counter at the moment of the reply, on the thread that replies. Reading it later
    // in the test could not tell a hook that ran before the reply from one that ran just after.
    // The reply's text is ignored, as other tests cover it.
    class HookWatch : public platform::Responder {
      public:
        explicit HookWatch(std::atomic<int>& hooks) : hooks_(hooks) {}
        void resolve(std::string) override { seen_.set_value(hooks_.load()); }
        void reject(std::string) override { seen_.set_value(hooks_.load()); }
        std::future<int> hooks_at_reply() { return seen_.get_future(); }

      private:
        // A reference to the counter of the current round of the loop, which therefore has to
        // outlive the job. The round waits for the reply before it ends.
        std::atomic<int>& hooks_;
        std::promise<int> seen_;
    };
    struct HookCase {
        const char* name;
        BlockingBody body;
    };
    // The three ways a job can end: a value, a returned error and an exception. The hook has to
    // run in each, or a failed import would leave its running flag set.
    const std::vector<HookCase> cases = {
        {"success", []() -> Result<std::string> { return std::string("null"); }},
        {"error", []() -> Result<std::string> { return AppError::message("Non."); }},
        {"throws", []() -> Result<std::string> { throw std::runtime_error("disque parti"); }},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the pool thread adds to it while the test thread reads it. It is made
        // anew for each case, so 1 means one run for this case.
        std::atomic<int> hooks{0};
        auto responder = std::make_shared<HookWatch>(hooks);
        auto at_reply = responder->hooks_at_reply();
        platform::Invocation inv{"import_folder", nlohmann::json::object(), app_.handle(), responder};
        reply_from_blocking_pool(inv, c.body, [&hooks] { ++hooks; });
        ASSERT_EQ(at_reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // 0 here would mean that the reply went out before the hook. The second check looks at the
        // counter again after the reply, to catch a hook that had run twice by then.
        EXPECT_EQ(at_reply.get(), 1);
        EXPECT_EQ(hooks.load(), 1);
    }
}

// Every argument type through the dispatcher: one command that declares an
// argument of that type, every way its value can be absent, ill-typed or out
// of range, with the exact reply.  A value that is accepted shows as the next
// argument's error (nothing runs), or, for `px`, as the reply of the body.
struct ArgCase {
    // The type plays no part in the call. The test uses it to check that the command really
    // declares `key` with this type, and to note which types have been covered.
    ArgType type;
    std::string command;
    std::string key;
    std::string args;
    bool ok;
    std::string text;
};

// Builds the whole list from three small makers, so that a row shows just the input and what is
// special about its outcome. The types in the rows are checked against the command table by the
// test that runs them.
std::vector<ArgCase> argument_cases() {
    using T = ArgType;
    auto refused = [](T type, const std::string& command, const std::string& key, const std::string& args,
                      const std::string& reason) {
        // Refused means that the value was present and its reader gave this reason.
        return ArgCase{type, command, key, args, false, arg_error(key, command, reason)};
    };
    auto absent = [](T type, const std::string& command, const std::string& key, const std::string& args) {
        // Absent rows may still contain other keys. Those named "MediaId", "media_id" and
        // "mediaid" show that keys are matched exactly, including case.
        return ArgCase{type, command, key, args, false, missing(key, command)};
    };
    // Accepted: the next argument of the command is the one missing.
    auto accepted = [](T type, const std::string& command, const std::string& key, const std::string& args,
                       const std::string& next) {
        // `ok` is false although the value is accepted, because the call is left incomplete on
        // purpose. {"mediaId":0} gives the missing-key error for `fromId`, which proves that
        // reading got past `mediaId`. `key` stays the argument under test, not the one reported.
        return ArgCase{type, command, key, args, false, missing(next, command)};
    };
    // Number limits are tested on both sides. An id may be 9223372036854775807 but not one more,
    // and a size may be 4294967295 but not 4294967296. 18446744073709551615 is the largest
    // unsigned 64-bit value, so it still parses as an integer and is refused for its range. Lists
    // have one more layer: the list itself may be wrong, or a single element in it.
    std::vector<ArgCase> cases = {
        // id
        absent(T::Id, "move_photo", "mediaId", R"({})"),
        absent(T::Id, "move_photo", "mediaId", R"({"MediaId":1,"media_id":1,"mediaid":1})"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":"12"})",
                R"(invalid type: string "12", expected i64)"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":1.5})",
                "invalid type: floating point `1.5`, expected i64"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":true})",
                "invalid type: boolean `true`, expected i64"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":null})", "invalid type: null, expected i64"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":[1]})", "invalid type: sequence, expected i64"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":{"id":1}})", "invalid type: map, expected i64"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":9223372036854775808})",
                "invalid value: integer `9223372036854775808`, expected i64"),
        refused(T::Id, "move_photo", "mediaId", R"({"mediaId":18446744073709551615})",
                "invalid value: integer `18446744073709551615`, expected i64"),
        accepted(T::Id, "move_photo", "mediaId", R"({"mediaId":9223372036854775807})", "fromId"),
        accepted(T::Id, "move_photo", "mediaId", R"({"mediaId":-9223372036854775808})", "fromId"),
        accepted(T::Id, "move_photo", "mediaId", R"({"mediaId":0})", "fromId"),
        // id list
        absent(T::IdList, "trash_media", "ids", R"({"view":"library"})"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":1})",
                "invalid type: integer `1`, expected a sequence"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":"1"})",
                R"(invalid type: string "1", expected a sequence)"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":null})",
                "invalid type: null, expected a sequence"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":[1,"2"]})",
                R"(invalid type: string "2", expected i64)"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":[0.5]})",
                "invalid type: floating point `0.5`, expected i64"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":[[1]]})", "invalid type: sequence, expected i64"),
        refused(T::IdList, "trash_media", "ids", R"({"ids":[1,9223372036854775808]})",
                "invalid value: integer `9223372036854775808`, expected i64"),
        accepted(T::IdList, "trash_media", "ids", R"({"ids":[]})", "view"),
        accepted(T::IdList, "trash_media", "ids", R"({"ids":[-9223372036854775808,9223372036854775807]})",
                 "view"),
        // text
        absent(T::Text, "task_control", "id", R"({"action":"pause"})"),
        refused(T::Text, "task_control", "id", R"({"id":1})", "invalid type: integer `1`, expected a string"),
        refused(T::Text, "task_control", "id", R"({"id":null})", "invalid type: null, expected a string"),
        refused(T::Text, "task_control", "id", R"({"id":false})",
                "invalid type: boolean `false`, expected a string"),
        refused(T::Text, "task_control", "id", R"({"id":["import"]})",
                "invalid type: sequence, expected a string"),
        refused(T::Text, "task_control", "id", R"({"id":{"a":"b"}})", "invalid type: map, expected a string"),
        accepted(T::Text, "task_control", "id", R"({"id":""})", "action"),
        accepted(T::Text, "task_control", "id", R"({"id":"import"})", "action"),
        // optional text: absent, null or a text are all accepted
        accepted(T::OptionalText, "create_folder", "parent", R"({"name":"A"})", "view"),
        accepted(T::OptionalText, "create_folder", "parent", R"({"name":"A","parent":null})", "view"),
        accepted(T::OptionalText, "create_folder", "parent", R"({"name":"A","parent":""})", "view"),
        accepted(T::OptionalText, "create_folder", "parent", R"({"name":"A","parent":"B"})", "view"),
        refused(T::OptionalText, "create_folder", "parent", R"({"name":"A","parent":3})",
                "invalid type: integer `3`, expected a string"),
        refused(T::OptionalText, "create_folder", "parent", R"({"name":"A","parent":true})",
                "invalid type: boolean `true`, expected a string"),
        refused(T::OptionalText, "create_folder", "parent", R"({"name":"A","parent":["B"]})",
                "invalid type: sequence, expected a string"),
        // text list
        absent(T::TextList, "delete_folders", "paths", R"({"destination":"trash","view":"library"})"),
        refused(T::TextList, "delete_folders", "paths", R"({"paths":"A"})",
                R"(invalid type: string "A", expected a sequence)"),
        refused(T::TextList, "delete_folders", "paths", R"({"paths":null})",
                "invalid type: null, expected a sequence"),
        refused(T::TextList, "delete_folders", "paths", R"({"paths":["A",1]})",
                "invalid type: integer `1`, expected a string"),
        refused(T::TextList, "delete_folders", "paths", R"({"paths":["A",null]})",
                "invalid type: null, expected a string"),
        accepted(T::TextList, "delete_folders", "paths", R"({"paths":[]})", "destination"),
        accepted(T::TextList, "delete_folders", "paths", R"({"paths":["A","B/C"]})", "destination"),
        // boolean
        absent(T::Boolean, "set_empty_folder_prompt", "ask", R"({"view":"library"})"),
        refused(T::Boolean, "set_empty_folder_prompt", "ask", R"({"ask":"yes"})",
                R"(invalid type: string "yes", expected a boolean)"),
        refused(T::Boolean, "set_empty_folder_prompt", "ask", R"({"ask":1})",
                "invalid type: integer `1`, expected a boolean"),
        refused(T::Boolean, "set_empty_folder_prompt", "ask", R"({"ask":0})",
                "invalid type: integer `0`, expected a boolean"),
        refused(T::Boolean, "set_empty_folder_prompt", "ask", R"({"ask":null})",
                "invalid type: null, expected a boolean"),
        accepted(T::Boolean, "set_empty_folder_prompt", "ask", R"({"ask":true})", "view"),
        accepted(T::Boolean, "set_empty_folder_prompt", "ask", R"({"ask":false})", "view"),
        // size
        absent(T::Size, "set_thumb_px", "px", R"({"size":200})"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":"200"})",
                R"(invalid type: string "200", expected u32)"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":150.5})",
                "invalid type: floating point `150.5`, expected u32"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":true})",
                "invalid type: boolean `true`, expected u32"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":null})", "invalid type: null, expected u32"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":-1})", "invalid value: integer `-1`, expected u32"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":-9223372036854775808})",
                "invalid value: integer `-9223372036854775808`, expected u32"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":4294967296})",
                "invalid value: integer `4294967296`, expected u32"),
        refused(T::Size, "set_thumb_px", "px", R"({"px":18446744073709551615})",
                "invalid value: integer `18446744073709551615`, expected u32"),
        // Accepted sizes reach the body, which clamps them.
        {T::Size, "set_thumb_px", "px", R"({"px":0})", true, "120"},
        {T::Size, "set_thumb_px", "px", R"({"px":4294967295})", true, "260"},
        {T::Size, "set_thumb_px", "px", R"({"px":200})", true, "200"},
    };
    // A body that is not a JSON object has no keys: the first argument is missing.
    const std::vector<std::pair<T, std::string>> firsts = {
        {T::Id, "move_photo"},
        {T::IdList, "trash_media"},
        {T::Text, "task_control"},
        {T::TextList, "delete_folders"},
        {T::Boolean, "set_empty_folder_prompt"},
        {T::Size, "set_thumb_px"},
    };
    // Adds 54 cases, nine bodies for each of six types. Optional text is left out because its
    // absence is accepted, so it could not be the argument reported as missing.
    for (const auto& [type, command] : firsts) {
        // The first key is taken from the table so that it is not written twice. This needs each
        // command in `firsts` to exist and to declare at least one argument.
        const std::string key(match_command(command)->args[0].key);
        // Valid JSON that is not an object, then a broken object, then no text at all. All of them
        // must give the same missing-key reply and not a parse error, even the array whose element
        // is an object.
        for (const char* body : {"[]", R"([{"x":1}])", "5", "-1", R"("text")", "null", "true", "{oops", ""}) {
            cases.push_back(absent(type, command, key, body));
        }
    }
    return cases;
}

TEST_F(DispatcherTest, ArgumentsOfEveryTypeAreReadWithTheWindowLayersTexts) {
    std::set<ArgType> covered;
    for (const ArgCase& c : argument_cases()) {
        SCOPED_TRACE(c.command + " " + c.args);
        // The case reads an argument that the command declares with that type.
        const CommandEntry* entry = match_command(c.command);
        // Must stop here on a null entry, since its argument list is read just below.
        ASSERT_NE(entry, nullptr);
        bool declared = false;
        // Key and type have to match on the same declaration. This keeps a row from passing under
        // the wrong type, which would count as coverage for a type it does not test.
        for (const ArgDeclaration& arg : entry->args)
            declared = declared || (arg.key == c.key && arg.type == c.type);
        EXPECT_TRUE(declared) << c.key << " as " << arg_type_name(c.type);
        covered.insert(c.type);

        auto r = app_.invoke(c.command, c.args);
        EXPECT_EQ(r.ok, c.ok) << r.text;
        EXPECT_EQ(r.text, c.text);
    }
    // Every type of the table's enumeration has its cases.
    for (int i = 0; arg_type_name(static_cast<ArgType>(i)) != "?"; ++i) {
        EXPECT_TRUE(covered.count(static_cast<ArgType>(i))) << arg_type_name(static_cast<ArgType>(i));
    }
    // Guards the loop above: if the names ended early, it would pass after checking too few types.
    EXPECT_EQ(covered.size(), 7u);
}

// ---- reply helpers ----

TEST(Reply, ErrorReplyIsTheErrorText) {
    // A plain message is passed on unchanged, with no prefix or quotes. The second check compares
    // with `error_text` and not with a literal, so it says that the two agree without fixing the
    // wording.
    EXPECT_EQ(error_reply(AppError::message("Dossier introuvable.")), "Dossier introuvable.");
    EXPECT_EQ(error_reply(AppError::json("expected value", 3, 7)),
              error_text(AppError::json("expected value", 3, 7)));
}

TEST(Reply, AValueThatCannotBeWrittenRepliesTheWritersError) {
    // Needs no app: `reply_value` is called directly, with an empty handle and null arguments, so
    // only the writing of the value is tested.
    auto responder = std::make_shared<RecordingResponder>();
    auto answer = responder->future();
    platform::Invocation inv{"system_label", nullptr, platform::AppHandle{}, responder};
    // The byte 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the JSON writer
    // throws. That has to become a rejected reply. An exception leaving `reply_value` would end
    // the call without an answer.
    reply_value(inv, nlohmann::ordered_json(std::string("caf\xC3")));
    // There is no time limit, so this would block for good if `reply_value` returned without
    // replying. The local `responder` keeps the promise alive, which means a forgotten reply would
    // not show as a broken promise either.
    Answer a = answer.get();
    EXPECT_FALSE(a.ok);
    // Looks for a fragment only, since the rest of the sentence is the JSON library's own wording
    // and may change with it.
    EXPECT_NE(a.text.find("UTF-8"), std::string::npos) << a.text;

    auto responder2 = std::make_shared<RecordingResponder>();
    auto answer2 = responder2->future();
    platform::Invocation inv2{"system_label", nullptr, platform::AppHandle{}, responder2};
    // The ordered type keeps the keys as they were inserted, "name" before "n". The plain
    // `nlohmann::json` sorts its keys and would write "n" first.
    nlohmann::ordered_json value;
    value["name"] = "É \"q\"\n";
    value["n"] = 3;
    reply_value(inv2, value);
    EXPECT_EQ(answer2.get().text, R"({"name":"É \"q\"\n","n":3})");
}

}  // namespace
}  // namespace mirelda
