// The media commands in a running app: trash, restore, delete for ever, empty
// the trash and move into a folder, under their task when there are several
// items, each replying with the Snapshot of the view on screen or the error.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_library_fixture.h"
#include "core/files/item_task.h"
#include "core/files/move.h"
#include "core/files/trash.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// These tests run the trash and move commands against a small library on disk and compare the
// catalogue rows, the files under the root and the task events with what is expected. Photos are
// put in place first by add_inbox or add_trashed, whose ids are then passed on. Many tests call
// the work functions directly and read their Result; others go through invoke and compare the
// reply as the interface gets it. Steps within a test build on each other, since an item trashed
// or restored in one step is the starting state of the next.
class TrashWork : public test::CommandLibraryTest {};

TEST_F(TrashWork, RestoreDeleteForeverAndEmptyTrash) {
    std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg");
    std::int64_t b = add_trashed("b.jpg", "À trier/b.jpg");
    std::int64_t c = add_trashed("c.jpg", "À trier/c.jpg");
    std::int64_t live = add_inbox("d.jpg");

    // An empty list of ids is a success that does nothing, not an error.
    ASSERT_TRUE(restore_media_work(handle, {}).ok());
    ASSERT_TRUE(restore_media_work(handle, {a}).ok());
    // The fifth field is 1 for a photo in "À trier" and 0 once it is in a folder such as Vacances;
    // the empty field before it is the folder.
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|À trier/a.jpg||1||", a));

    // The restore above made a live again, so both ids are skipped without an error and all four
    // rows stay.
    ASSERT_TRUE(delete_forever_work(handle, {live, a}).ok());  // live items are never deleted
    EXPECT_EQ(rows().size(), 4u);
    ASSERT_TRUE(delete_forever_work(handle, {b}).ok());
    EXPECT_EQ(row(b), "(no row)");

    // Only c is still in the trash here: a was restored and b deleted. The two rows left are a and
    // the live photo.
    ASSERT_TRUE(empty_trash_work(handle).ok());
    EXPECT_EQ(row(c), "(no row)");
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_TRUE(empty_trash_work(handle).ok());  // an empty trash
    EXPECT_EQ(rows().size(), 2u);
    // The files of b and c have to go from the disk too, not just their rows.
    EXPECT_TRUE(files_below(".mirelda/").empty());
    EXPECT_TRUE(task_events().empty());
}

// The order of ids matters in the failing call: d comes before c, so d is trashed and stays so
// although the call as a whole returns an error.
TEST_F(TrashWork, TrashMediaRunsSeveralItemsUnderTheTask) {
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    std::int64_t c = add_inbox("c.jpg");
    std::int64_t d = add_inbox("d.jpg");
    ASSERT_TRUE(trash_media_work(handle, {}).ok());
    ASSERT_TRUE(trash_media_work(handle, {a}).ok());
    EXPECT_TRUE(task_events().empty());

    // Already trashed counts as done in the progress but changes nothing.
    ASSERT_TRUE(trash_media_work(handle, {b, a}).ok());
    for (std::int64_t id : {a, b}) EXPECT_NE(row(id).find("|T|"), std::string::npos);
    // The row of c stays while its file is gone, which makes the move to the trash fail on that
    // item.
    fs::remove(root / "À trier/c.jpg");
    auto r = trash_media_work(handle, {d, c});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Fichier introuvable : c.jpg");
    EXPECT_NE(row(d).find("|T|"), std::string::npos);
    // The first four events are the call with b and a: 0, 1 and 2 of 2, then an empty list. The
    // last three are the call with d and c: the failure comes after 1 of 2, so 2 is never
    // reported, yet the empty list still closes the task. The calls with no id or one id add
    // nothing.
    EXPECT_EQ(
        task_events(),
        (std::vector<std::string>{
            R"({"tasks":[{"done":0,"id":"trash","label":"Corbeille","paused":false,"ratio":0.0,"total":2}]})",
            R"({"tasks":[{"done":1,"id":"trash","label":"Corbeille","paused":false,"ratio":0.5,"total":2}]})",
            R"({"tasks":[{"done":2,"id":"trash","label":"Corbeille","paused":false,"ratio":1.0,"total":2}]})",
            R"({"tasks":[]})",
            R"({"tasks":[{"done":0,"id":"trash","label":"Corbeille","paused":false,"ratio":0.0,"total":2}]})",
            R"({"tasks":[{"done":1,"id":"trash","label":"Corbeille","paused":false,"ratio":0.5,"total":2}]})",
            R"({"tasks":[]})",
        }));
}

// Cancelling takes effect between items: the one in hand is finished, the following ones are not
// begun, and the result is a success.
TEST_F(TrashWork, CancelAfterTheFirstItemLeavesTheRestUntouched) {
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    std::int64_t c = add_inbox("c.jpg");
    int worked = 0;
    auto r =
        run_items_under_task(handle, "trash", "Corbeille", {a, b, c}, [&](std::int64_t id) -> Result<void> {
            // Counted before anything can fail, so the total is the number of items begun.
            ++worked;
            // The move comes before the cancel, so a is already in the trash when the task is told
            // to stop.
            TRY(move_to_trash(root, db, {id}));
            // The user cancels while the first item is being handled.
            TRY(task_control_action(handle, "trash", "cancel"));
            return ok();
        });
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(worked, 1);
    EXPECT_NE(row(a).find("|T|"), std::string::npos);
    EXPECT_EQ(row(b), fmt::format("{}|b.jpg|À trier/b.jpg||1||", b));
    EXPECT_EQ(row(c), fmt::format("{}|c.jpg|À trier/c.jpg||1||", c));
    auto events = task_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"({"tasks":[]})");
}

// The commands as the interface calls them: a Snapshot of the view, or the
// error's text; a refused view key still leaves the work done.
TEST_F(TrashWork, CommandsReplyTheSnapshotOfTheViewOrTheError) {
    // The end of the record is the same in both full replies compared below, whatever the view.
    const std::string tail =
        R"("people":[{"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null}],"facesMode":"on","facesDone":0,"facesTotal":0,"facesRunning":false,"askEmptyFolder":true,"backupPath":"","backupMirror":false,"backupAt":""})";
    std::int64_t a = add_inbox("a.jpg");
    auto r = app->invoke("trash_media", fmt::format(R"({{"ids":[{}],"view":"inbox"}})", a));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(
        r.text,
        R"({"media":[],"folders":[],"counts":{"library":0,"inbox":0,"trash":1},"view":"inbox",)" + tail);

    // The key is case-sensitive: "Inbox" is refused where "inbox" is accepted. The row checked
    // below shows that a was restored all the same.
    r = app->invoke("restore_media", fmt::format(R"({{"ids":[{}],"view":"Inbox"}})", a));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Vue inconnue.");
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|À trier/a.jpg||1||", a));

    r = app->invoke("restore_media", fmt::format(R"({{"ids":[{}]}})", a));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        r.text,
        "invalid args `view` for command `restore_media`: command restore_media missing required key view");

    // The original path is a bare name with no folder in front, which restore refuses. b therefore
    // stays in the trash until empty_trash removes it below.
    std::int64_t b = add_trashed("b.jpg", "b.jpg");
    r = app->invoke("restore_media", fmt::format(R"({{"ids":[{}],"view":"trash"}})", b));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Emplacement d'origine inconnu.");

    r = app->invoke("delete_forever", fmt::format(R"({{"ids":[{}],"view":"library"}})", a));  // a live item
    ASSERT_TRUE(r.ok) << r.text;
    r = app->invoke("empty_trash", R"({"view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    // An inbox photo counts in the library as well, hence 1 and 1 for the single photo a. Doubled
    // braces are for fmt::format only; the tail is added after formatting because its braces are
    // single.
    EXPECT_EQ(
        r.text,
        fmt::format(R"({{"media":[{{"id":{},"name":"a.jpg","kind":"photo","takenAt":"2024-05-01T10:00:00",)"
                    R"("groupAt":"2024-05-01T10:00:00","folder":null}}],"folders":[],)"
                    R"("counts":{{"library":1,"inbox":1,"trash":0}},"view":"library",)",
                    a) +
            tail);
    EXPECT_EQ(row(b), "(no row)");
}

class MoveToFolderWork : public test::CommandLibraryTest {};

TEST_F(MoveToFolderWork, OneIdRunsWithoutATask) {
    fs::create_directories(root / "Vacances");
    std::int64_t a = add_inbox("a.jpg");
    ASSERT_TRUE(move_to_folder_work(handle, {}, "Vacances").ok());
    ASSERT_TRUE(move_to_folder_work(handle, {a}, "Vacances").ok());
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a));
    EXPECT_TRUE(task_events().empty());
}

// The items are handled in the order given: a is moved and stays moved, b fails, and c is not
// tried. Progress therefore stops at 1 of 3, a ratio of 0.333.
TEST_F(MoveToFolderWork, SeveralIdsReportProgressAndTheFirstFailureEndsTheTask) {
    fs::create_directories(root / "Vacances");
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    std::int64_t c = add_inbox("c.jpg");
    fs::remove(root / "À trier" / "b.jpg");
    auto r = move_to_folder_work(handle, {a, b, c}, "Vacances");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Fichier introuvable : b.jpg");
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a));
    EXPECT_EQ(row(c), fmt::format("{}|c.jpg|À trier/c.jpg||1||", c));
    EXPECT_EQ(
        task_events(),
        (std::vector<std::string>{
            R"({"tasks":[{"done":0,"id":"move","label":"Déplacement","paused":false,"ratio":0.0,"total":3}]})",
            R"({"tasks":[{"done":1,"id":"move","label":"Déplacement","paused":false,"ratio":0.3333333333333333,"total":3}]})",
            R"({"tasks":[]})",
        }));
}

// The folder is deliberately not created. Both photos must still be in "À trier", so the check
// cannot wait until the first item has been moved.
TEST_F(MoveToFolderWork, MissingFolderFailsBeforeAnyItem) {
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    auto r = move_to_folder_work(handle, {a, b}, "Vacances");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Dossier introuvable.");
    EXPECT_EQ(files_below("À trier/").size(), 2u);
}

// What the task bar sends while a move runs, at the moment a given item's row
// is rewritten on the app's own connection (its catalogue statement calls
// this function through a trigger).
struct TaskBarClicks {
    platform::AppHandle app;
    std::map<std::string, std::string> action_after;  // file name -> "pause" or "cancel"
};

// SQLite calls this inside the UPDATE of the move, so the click arrives while that item is still
// being handled. The user data is a plain pointer to the TaskBarClicks, which must outlive every
// such update.
void click_after(sqlite3_context* context, int, sqlite3_value** args) {
    auto* clicks = static_cast<TaskBarClicks*>(sqlite3_user_data(context));
    // The text is null for an SQL NULL, and a null pointer must not reach the lookup, which builds
    // a std::string from it.
    const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    if (name != nullptr) {
        if (auto it = clicks->action_after.find(name); it != clicks->action_after.end()) {
            EXPECT_TRUE(task_control_action(clicks->app, "move", it->second).ok());
        }
    }
    sqlite3_result_null(context);
}

// Six items sorted into a folder: paused after the third, the move holds its
// place (and the catalogue: a view waits) with three items moved and three
// not; resumed, it goes on; cancelled during the fifth, it stops there and
// the reply is the Snapshot.  Every file is at one place, the one its row
// names: nothing lost, nothing twice.
TEST_F(MoveToFolderWork, PausedAndCancelledInTheMiddleNothingIsLostOrDuplicated) {
    fs::create_directories(root / "Vacances");
    std::vector<std::int64_t> ids;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"})
        ids.push_back(add_inbox(name));
    TaskBarClicks clicks{handle, {{"c.jpg", "pause"}, {"e.jpg", "cancel"}}};
    {
        // The lock is held only in this block: the move needs the catalogue, and would wait for
        // ever if the test kept it.
        auto catalog = app_state(handle).catalog.lock();
        ASSERT_EQ(sqlite3_create_function(catalog->raw(), "click_after", 1, SQLITE_UTF8, &clicks, click_after,
                                          nullptr, nullptr),
                  SQLITE_OK);
        // A temporary trigger exists only on the connection that creates it, the one where
        // click_after is registered, so the test's own connection never meets it. It fires for
        // changes of rel_path alone.
        ASSERT_TRUE(catalog
                        ->execute_batch("CREATE TEMP TRIGGER clicks AFTER UPDATE OF rel_path ON media "
                                        "BEGIN SELECT click_after(old.name); END")
                        .ok());
    }
    const auto where = [&] {
        std::vector<std::string> places;
        // Cuts "Vacances/a.jpg=contenu..." down to the path. A folder entry has no "=", so find
        // returns npos and the whole text is kept.
        for (const std::string& f : files()) places.push_back(f.substr(0, f.find('=')));
        return places;
    };

    // Started asynchronously because the move will block at its pause, and this thread has to look
    // around and resume it.
    auto move = app->invoke_async(
        "move_to_folder",
        nlohmann::json{{"ids", ids}, {"folder", "Vacances"}, {"view", "folder:Vacances"}}.dump());
    // The pause is asked for during the third item, when only two are done. Waiting for done 3
    // together with paused true means that c is complete and nothing moves while the places are
    // read.
    ASSERT_TRUE(app->wait_for_event([](const test::HeadlessApp::Event& e) {
        return e.payload.find(R"("done":3,"id":"move","label":"Déplacement","paused":true)") !=
               std::string::npos;
    }));
    EXPECT_EQ(where(),
              (std::vector<std::string>{"Vacances/", "Vacances/a.jpg", "Vacances/b.jpg", "Vacances/c.jpg",
                                        "À trier/d.jpg", "À trier/e.jpg", "À trier/f.jpg"}));
    EXPECT_EQ(test::sql_rows(db, "SELECT rel_path FROM media ORDER BY id"),
              (std::vector<std::string>{"Vacances/a.jpg", "Vacances/b.jpg", "Vacances/c.jpg", "À trier/d.jpg",
                                        "À trier/e.jpg", "À trier/f.jpg"}));
    // While paused, the move keeps the catalogue: a view waits for it.
    auto view = app->invoke_async("snapshot", R"({"view":"inbox"})");
    // Still waiting after 300 ms is the proof that the view is held back; the zero wait on the
    // move only asks whether it has ended.
    EXPECT_EQ(view.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(move.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // This must get through while the paused move holds the catalogue, otherwise nothing could
    // ever wake it.
    ASSERT_TRUE(app->invoke("task_control", R"({"id":"move","action":"resume"})").ok);
    ASSERT_EQ(move.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto reply = move.get();
    ASSERT_TRUE(reply.ok) << reply.text;
    // A cancelled move replies as a success. The fifth item was completed, so only f.jpg is left
    // in the inbox, while all six still count in the library.
    EXPECT_NE(reply.text.find(R"("counts":{"library":6,"inbox":1,"trash":0},"view":"folder:Vacances")"),
              std::string::npos)
        << reply.text;
    ASSERT_EQ(view.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(view.get().text.find(R"("name":"f.jpg")"), std::string::npos);

    EXPECT_EQ(where(),
              (std::vector<std::string>{"Vacances/", "Vacances/a.jpg", "Vacances/b.jpg", "Vacances/c.jpg",
                                        "Vacances/d.jpg", "Vacances/e.jpg", "À trier/f.jpg"}));
    EXPECT_EQ(test::sql_rows(db, "SELECT rel_path FROM media ORDER BY id"),
              (std::vector<std::string>{"Vacances/a.jpg", "Vacances/b.jpg", "Vacances/c.jpg",
                                        "Vacances/d.jpg", "Vacances/e.jpg", "À trier/f.jpg"}));
    // Each file holds its own bytes.
    for (const std::string& f : files()) {
        if (f.back() == '/') continue;
        const std::string place = f.substr(0, f.find('='));
        // The contents were written from the first path, so Vacances/d.jpg must still read
        // "contenu de À trier/d.jpg". Two files swapped or overwritten on the way would show here,
        // though the paths alone would look right.
        EXPECT_EQ(f.substr(f.find('=') + 1), "contenu de À trier/" + place.substr(place.rfind('/') + 1));
    }
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());
    EXPECT_EQ(task_events().back(), R"({"tasks":[]})");
}

}  // namespace
}  // namespace mirelda
