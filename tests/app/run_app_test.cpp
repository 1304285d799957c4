// The program started from outside, on the headless window layer.
#include "app/run_app.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <regex>

#include "app/setup.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "faces/face_models.h"
#include "support/process.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// What a finished run leaves behind. config is the default settings path, so it is not the file in
// use when a test passes its own MIRRELDA_GLOBAL_CONFIG.
struct Start {
    test::ProcessResult result;
    std::string log;
    fs::path config;
};

// Runs the program to its end in a fresh folder. try_emplace fills in only what the caller left
// out, so a test's own values win, and the defaults keep the run away from the real home and
// settings.
Start start_program(std::map<std::string, std::string> env, const std::vector<std::string>& extra_args = {}) {
    fs::path root = test::fresh_dir("start");
    Start s;
    s.config = root / "settings" / "v3.json";
    env.try_emplace("LOCALAPPDATA", (root / "lad").string());
    env.try_emplace("MIRRELDA_GLOBAL_CONFIG", s.config.string());
    env.try_emplace("HOME", (root / "home").string());
    env.try_emplace("USERPROFILE", (root / "home").string());
    std::vector<std::string> argv = {MIRELDA_BIN};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    // Without a window layer of its own the program would serve until stopped.
    if (extra_args.empty()) argv.insert(argv.end(), {"--headless-script", "/dev/null"});
    s.result = test::run_process(argv, env);
    // Read once the process has ended, so the log is complete. The path follows the default
    // LOCALAPPDATA; a test that passed another one would not find its log here.
    s.log = test::read_file(root / "lad" / "Mirelda" / "logs" / "demarrage.log");
    return s;
}

// The value that removes a variable from the child's environment.
const std::string kUnset("\0unset", 6);

// Matches a stamp such as "2024-01-31 08:05:09.123 ", its last space included. It must stay above
// kNormalRunLog, which is built from it when the program's globals are initialised in order of
// definition.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";

// The whole start-up log of a start that went well and ended normally.
const std::regex kNormalRunLog("unix:\\d+ lancement \\(avant main\\)\n" + kStamp +
                               "Mirelda 0\\.3\\.0 démarre \\(x86_64\\), exe " + std::string(MIRELDA_BIN) +
                               "\n" + kStamp + "initialisation, ouverture de la bibliothèque\n" + kStamp +
                               "bibliothèque ouverte\n" + kStamp + "démarrage terminé\n");

TEST(ProgramStart, WithALibraryFolderLogsEveryStepAndExitsCleanly) {
    fs::path lib = test::fresh_dir("lib") / "Mirelda";
    // The spaces around the path must be trimmed; the settings checked below hold it without them.
    Start s = start_program({{"MIRELDA_LIBRARY", "  " + lib.string() + " "}});
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    // regex_match covers the whole text, so one extra line, such as an error, fails as surely as a
    // missing one.
    EXPECT_TRUE(std::regex_match(s.log, kNormalRunLog)) << s.log;
    // The catalogue was closed: its write-ahead log went back into the database.
    EXPECT_FALSE(fs::exists(lib / ".mirelda" / "catalog.sqlite-wal"));
    EXPECT_NE(test::read_file(s.config).find("\"libraryPath\": \"" + lib.string() + "\","),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(lib / "À trier"));
    EXPECT_TRUE(fs::is_regular_file(lib / ".mirelda" / "catalog.sqlite"));
}

// A library whose faces another recogniser made: the start clears them, as
// "Tout recommencer" does, and records this program's recogniser.
TEST(ProgramStart, FacesOfAnotherRecogniserAreClearedAtTheOpening) {
    fs::path lib = test::fresh_dir("autre") / "Mirelda";
    {
        // The layout comes first because the catalogue lies in a folder it creates. The enclosing
        // block closes the connection before the program starts, so the program is alone on the
        // database.
        ASSERT_TRUE(ensure_library_layout(lib).ok());
        auto opened = db::open_catalog(db::catalog_path(lib));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        // One photo marked as analysed, one named person and one face between them. The
        // recogniser's name differs from the built-in one, and that difference is what sets off
        // the clearing.
        ASSERT_TRUE(
            opened.value()
                .execute_batch(
                    "INSERT INTO media (id, content_hash, name, rel_path, kind, taken_at, imported_at, "
                    "bytes, unsorted, face_done) VALUES (1, 'h', 'a.jpg', 'À trier/a.jpg', 'photo', "
                    "'2024-01-01T00:00:00', '2024-01-01T00:00:00', 1, 1, 1);"
                    "INSERT INTO face_person (id, name) VALUES (1, 'Alice');"
                    "INSERT INTO face (media_id, person_id, score, embedding) "
                    "VALUES (1, 1, 0.9, zeroblob(512));"
                    "INSERT INTO face_recogniser (id, name) VALUES (1, 'autre-modele');")
                .ok());
    }
    test::write_file(faces_dir(lib) / "f1.jpg", "visage");
    Start s = start_program({{"MIRELDA_LIBRARY", lib.string()}});
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    EXPECT_NE(s.log.find("visages d'un autre modèle de reconnaissance effacés, analyse à refaire avec " +
                         std::string(built_in_recogniser().name) + "\n"),
              std::string::npos)
        << s.log;
    // Opened again only after the program has ended, so the rows read are those it left.
    auto opened = db::open_catalog(db::catalog_path(lib));
    ASSERT_TRUE(opened.ok()) << error_text(opened.error());
    db::Connection& db = opened.value();
    // UNION ALL keeps both counts; a plain UNION would merge the two equal zeros into a single
    // row.
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM face UNION ALL SELECT count(*) FROM face_person"),
              (std::vector<std::string>{"0", "0"}));
    // Back at 0, the photo counts as not analysed, so the new recogniser will take it up again.
    EXPECT_EQ(test::sql_rows(db, "SELECT face_done FROM media"), std::vector<std::string>{"0"});
    EXPECT_EQ(test::sql_rows(db, "SELECT name FROM face_recogniser"),
              std::vector<std::string>{std::string(built_in_recogniser().name)});
    // The face's picture on disk must go with its rows, or it would stay behind with nothing
    // pointing to it.
    EXPECT_FALSE(fs::exists(faces_dir(lib) / "f1.jpg"));
}

// A MIRELDA_LIBRARY made of blanks counts as not set. With no settings file either, the library
// goes below the one pictures folder this home has.
TEST(ProgramStart, FirstStartWithoutSettingsUsesPicturesAndSavesFirst) {
    fs::path root = test::fresh_dir("first");
    fs::path home = root / "home";
    fs::create_directories(home / "Pictures");
    Start s =
        start_program({{"HOME", home.string()}, {"USERPROFILE", home.string()}, {"MIRELDA_LIBRARY", "   "}});
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    fs::path lib = home / "Pictures" / "Mirelda";
    EXPECT_NE(test::read_file(s.config).find("\"libraryPath\": \"" + lib.string() + "\","),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(lib / ".mirelda" / "corbeille"));
}

TEST(ProgramStart, LibraryThatCannotBeCreatedEndsTheStart) {
    fs::path root = test::fresh_dir("blocked");
    test::write_file(root / "file", "x");
    fs::path lib = root / "file" / "Mirelda";  // below a file: cannot be created
    // The parent of the library is a regular file, so creating the folder fails with ENOTDIR, the
    // error whose text is expected below.
    Start s = start_program({{"MIRELDA_LIBRARY", lib.string()}});
    EXPECT_EQ(s.result.exit_code, 1);
    EXPECT_NE(s.result.err.find("La bibliothèque de photos n'a pas pu être ouverte : " +
                                error_text(AppError::io_errno(ENOTDIR)) +
                                "\n\nRéglages lus dans : " + s.config.string()),
              std::string::npos)
        << s.result.err;
    // The log must not report an opened library when the opening failed.
    EXPECT_EQ(s.log.find("bibliothèque ouverte"), std::string::npos);
}

TEST(ProgramStart, MirEldaLibraryKeepsTheOtherSettingsOfTheSameLibrary) {
    fs::path root = test::fresh_dir("keep");
    fs::path cfg = root / "v3.json";
    // Compact text that leaves out some keys. The program writes it back indented with every
    // setting, the absent ones at their defaults, such as askEmptyFolder true.
    test::write_file(cfg, R"({"libraryPath":"/photos/lib","thumbPx":222,"faces":"off","backupPath":"/b"})");
    // The variable names the library already in the file, so thumbPx 222, faces off and the backup
    // path must survive. The check is on the saved text alone, whether or not that library can be
    // opened.
    Start same =
        start_program({{"MIRELDA_LIBRARY", "/photos/lib"}, {"MIRRELDA_GLOBAL_CONFIG", cfg.string()}});
    EXPECT_EQ(test::read_file(cfg),
              "{\n  \"libraryPath\": \"/photos/lib\",\n  \"thumbPx\": 222,\n  \"faces\": \"off\",\n"
              "  \"askEmptyFolder\": true,\n  \"backupPath\": \"/b\",\n  \"backupMirror\": false,\n"
              "  \"backupAt\": \"\"\n}");
    // This start continues from the file the first one wrote. Another library does not inherit its
    // settings: thumbPx goes from 222 to 180, faces from off to on, and the backup path is
    // emptied.
    Start other =
        start_program({{"MIRELDA_LIBRARY", "/photos/autre"}, {"MIRRELDA_GLOBAL_CONFIG", cfg.string()}});
    EXPECT_EQ(test::read_file(cfg),
              "{\n  \"libraryPath\": \"/photos/autre\",\n  \"thumbPx\": 180,\n  \"faces\": \"on\",\n"
              "  \"askEmptyFolder\": true,\n  \"backupPath\": \"\",\n  \"backupMirror\": false,\n"
              "  \"backupAt\": \"\"\n}");
}

TEST(ProgramStart, UnreadableSettingsEndTheStartWithTheFatalMessage) {
    fs::path root = test::fresh_dir("fatal");
    fs::path cfg = root / "v3.json";
    fs::create_directories(cfg);  // a folder where the settings file should be
    Start s = start_program({{"MIRRELDA_GLOBAL_CONFIG", cfg.string()}});
    EXPECT_EQ(s.result.exit_code, 1);
    // Reading a folder as a file gives EISDIR. The same message is expected twice, after "ERREUR "
    // in the log and below the title line on the error output.
    std::string message =
        "La bibliothèque de photos n'a pas pu être ouverte : " + error_text(AppError::io_errno(EISDIR)) +
        "\n\nRéglages lus dans : " + cfg.string() +
        "\nSi l'accès est refusé, vérifiez que vous pouvez écrire dans le dossier de la bibliothèque et "
        "que son disque n'est pas monté en lecture seule.";
    EXPECT_NE(s.log.find("ERREUR " + message + "\n"), std::string::npos) << s.log;
    EXPECT_NE(s.result.err.find("Mirelda n'a pas pu démarrer.\n\n" + message), std::string::npos)
        << s.result.err;
    EXPECT_EQ(s.log.find("bibliothèque ouverte"), std::string::npos);
}

// The system's part of the message is in the language the environment
// names, the program's own texts being French whatever it names.
TEST(ProgramStart, TheSystemsTextInTheFatalMessageIsInTheUsersLanguage) {
    if (auto missing = test::french_messages_missing()) GTEST_SKIP() << *missing << ": case left out";
    fs::path cfg = test::fresh_dir("fatal") / "v3.json";
    fs::create_directories(cfg);  // a folder where the settings file should be
    // LC_ALL outranks LANG, so it has to be removed; a value inherited from the test's own
    // environment would otherwise decide the language.
    Start s = start_program(
        {{"MIRRELDA_GLOBAL_CONFIG", cfg.string()}, {"LC_ALL", kUnset}, {"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(s.result.exit_code, 1);
    // The text is spelled out here instead of taken from error_text, because the test's own
    // process may run in another language than its child. 21 is EISDIR on Linux.
    EXPECT_NE(s.result.err.find(
                  "La bibliothèque de photos n'a pas pu être ouverte : est un dossier (os error 21)\n\n"
                  "Réglages lus dans : " +
                  cfg.string()),
              std::string::npos)
        << s.result.err;
}

// A library on the top of the disk or in a folder of the system, named by
// MIRELDA_LIBRARY or by a settings file edited by hand, ends the start with
// the refusal's text; nothing is created and the settings stay as they were.
TEST(ProgramStart, ASystemFolderAsLibraryEndsTheStart) {
    const std::string kSystem = "Choisissez un dossier à vous, pas un dossier du système.";
    // Names of this test's own: a start that went through leaves only these, removed below.
    const fs::path made[] = {"/etc/mirelda-essai", "/run/mirelda-essai"};
    struct Case {
        const char* what;
        std::string library;   // MIRELDA_LIBRARY, when set
        std::string settings;  // the settings file's text
    };
    // Both paths reach a system folder only once tidied: /tmp/../etc/mirelda-essai is
    // /etc/mirelda-essai, and /run/./mirelda-essai/ is /run/mirelda-essai. In the first case the
    // file names an acceptable folder, so the refusal can only come from the variable.
    const Case cases[] = {
        {"MIRELDA_LIBRARY", "/tmp/../etc/mirelda-essai", R"({"libraryPath":"/home/u/Mirelda"})"},
        {"the settings file", "", R"({"libraryPath":"/run/./mirelda-essai/"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cfg = test::fresh_dir("systeme") / "v3.json";
        test::write_file(cfg, c.settings);
        std::map<std::string, std::string> env = {{"MIRRELDA_GLOBAL_CONFIG", cfg.string()}};
        // For the second case the variable is removed, not just left out, so that one set around
        // the tests cannot take the place of the settings file.
        env["MIRELDA_LIBRARY"] = c.library.empty() ? kUnset : c.library;
        Start s = start_program(env);
        EXPECT_EQ(s.result.exit_code, 1);
        EXPECT_NE(s.result.err.find("La bibliothèque de photos n'a pas pu être ouverte : " + kSystem +
                                    "\n\nRéglages lus dans : " + cfg.string()),
                  std::string::npos)
            << s.result.err;
        // The compact text must be unchanged to the byte; saving the same values again would
        // already have indented it.
        EXPECT_EQ(test::read_file(cfg), c.settings);
        EXPECT_EQ(s.log.find("bibliothèque ouverte"), std::string::npos);
    }
    // The expectations above do not stop the test, so this clean-up is reached after a failed case
    // too. The error code keeps a refused removal from throwing.
    for (const fs::path& p : made) {
        EXPECT_FALSE(fs::exists(p)) << p;
        std::error_code ec;
        fs::remove_all(p, ec);
    }
}

// A relative library path is made absolute against the folder the program
// starts in and stored so: MIRELDA_LIBRARY, and a relative path found in the
// settings file, which is saved back; a later start from another folder opens
// the same library.
TEST(ProgramStart, ARelativeLibraryPathIsStoredAbsolute) {
    // The current folder belongs to the whole process and is handed down to the child, so it is
    // kept here and put back after the last start.
    const fs::path previous = fs::current_path();
    // Links are resolved first because the program sees its working folder in resolved form, and
    // the paths are compared as text.
    const fs::path first = fs::canonical(test::fresh_dir("premier"));
    const fs::path second = fs::canonical(test::fresh_dir("second"));
    const fs::path cfg = test::fresh_dir("relatif") / "v3.json";
    // Returns the path stored in the settings, or the whole text when the key is absent, so that
    // the failed comparison shows it. 16 is the length of the key with its quotes, colon, space
    // and the opening quote of the value.
    const auto library_in_file = [&] {
        const std::string text = test::read_file(cfg);
        const std::size_t at = text.find("\"libraryPath\": \"");
        if (at == std::string::npos) return text;
        const std::size_t from = at + 16;
        return text.substr(from, text.find('"', from) - from);
    };

    fs::current_path(first);
    Start s =
        start_program({{"MIRELDA_LIBRARY", "Photos/./Mirelda/"}, {"MIRRELDA_GLOBAL_CONFIG", cfg.string()}});
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    // The dot and the final slash are gone as well: "Photos/./Mirelda/" became Photos/Mirelda
    // below the starting folder.
    EXPECT_EQ(library_in_file(), (first / "Photos" / "Mirelda").string());

    // Now the relative path comes from the file. thumbPx is given a value other than the default
    // 180, so a save that reset the settings would show.
    test::write_file(cfg, R"({"libraryPath":"Bibli","thumbPx":222})");
    s = start_program({{"MIRELDA_LIBRARY", kUnset}, {"MIRRELDA_GLOBAL_CONFIG", cfg.string()}});
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    EXPECT_EQ(library_in_file(), (first / "Bibli").string());
    EXPECT_NE(test::read_file(cfg).find("\"thumbPx\": 222"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(first / "Bibli" / ".mirelda" / "catalog.sqlite"));

    // If the path were still relative, this start would create a second library here. The last
    // expectation of the test, an empty folder, rules that out.
    fs::current_path(second);
    s = start_program({{"MIRELDA_LIBRARY", kUnset}, {"MIRRELDA_GLOBAL_CONFIG", cfg.string()}});
    // Put back before the checks, so the tests that follow run from the usual folder whatever
    // these find.
    fs::current_path(previous);
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    EXPECT_EQ(library_in_file(), (first / "Bibli").string());
    EXPECT_TRUE(fs::is_empty(second));
}

TEST(ProgramStart, HeadlessScriptRunsCommandsOffTheMainThread) {
    fs::path root = test::fresh_dir("script");
    // Each line is a command's name followed by its arguments as JSON. The first cancels a task
    // that does not exist, which is still a success; the second names an unknown command.
    test::write_file(root / "script", "task_control {\"id\":\"x\",\"action\":\"cancel\"}\nnope {}\n");
    Start s = start_program({{"MIRELDA_LIBRARY", (root / "lib").string()}},
                            {"--headless-script", (root / "script").string()});
    // A command that fails is reported in its reply and does not change the program's exit code.
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_NE(s.result.out.find("event task-progress {\"tasks\":[]}\n"), std::string::npos) << s.result.out;
    EXPECT_NE(s.result.out.find("reply task_control ok null\n"), std::string::npos);
    EXPECT_NE(s.result.out.find("reply nope error Command nope not found\n"), std::string::npos);
}

TEST(ProgramEnd, AStopSignalEndsTheLoopAsClosingTheWindowDoes) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        fs::path root = test::fresh_dir("stop");
        fs::path lib = root / "Mirelda";
        test::ChildProcess program({MIRELDA_BIN, "--serve"},
                                   {{"MIRELDA_LIBRARY", lib.string()},
                                    {"LOCALAPPDATA", (root / "lad").string()},
                                    {"MIRRELDA_GLOBAL_CONFIG", (root / "v3.json").string()}});
        // The signal must wait for this line: by then the program is serving and its catalogue is
        // open, which the next check relies on.
        ASSERT_TRUE(program.wait_for_output("MIRELDA_URL="));
        // While the program runs, the catalogue keeps its write-ahead log beside it.
        const fs::path wal = lib / ".mirelda" / "catalog.sqlite-wal";
        ASSERT_TRUE(fs::exists(wal));
        program.send_signal(sig);
        test::ProcessResult r = program.wait(30);
        // Signal 0 with exit code 0 means that the program left through its normal end and was not
        // killed by the signal it received.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // SQLite normally removes the write-ahead log when the last connection closes. An empty
        // file is accepted too, since it holds no pending change. The size is asked for only if
        // the file exists, because file_size throws otherwise.
        EXPECT_FALSE(fs::exists(wal) && fs::file_size(wal) > 0);
        std::string log = test::read_file(root / "lad" / "Mirelda" / "logs" / "demarrage.log");
        // The log has to be the same as for a headless run that ends by itself, with nothing added
        // for the signal.
        EXPECT_TRUE(std::regex_match(log, kNormalRunLog)) << log;
    }
}

// Called inside the test's process, not through the program. Folders are created from the lowest
// rank to the highest, so each new one has to take over from the last: Mes images, then Pictures,
// then Images.
TEST(DefaultLibrary, FirstExistingPicturesFolderWins) {
    fs::path home = test::fresh_dir("home");
    setenv("USERPROFILE", home.c_str(), 1);
    // With none of the folders present, Images is still the answer although it does not exist.
    EXPECT_EQ(default_library_path(), (home / "Images" / "Mirelda").string());
    fs::create_directories(home / "Mes images");
    EXPECT_EQ(default_library_path(), (home / "Mes images" / "Mirelda").string());
    fs::create_directories(home / "Pictures");
    EXPECT_EQ(default_library_path(), (home / "Pictures" / "Mirelda").string());
    fs::create_directories(home / "Images");
    EXPECT_EQ(default_library_path(), (home / "Images" / "Mirelda").string());
}

}  // namespace
}  // namespace mirelda
