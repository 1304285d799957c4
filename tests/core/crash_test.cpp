// The crash reports seen from outside: a probe program fails on purpose and
// the test reads its start-up log, its box text (stderr without a display)
// and how it ended.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "support/process.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// What one probe run leaves behind: how it ended and what it printed, the text of its start-up
// log, and the log folder for checks that need the path.
struct ProbeRun {
    test::ProcessResult result;
    std::string log;
    fs::path logs;
};

// Starts the probe with the name of the failure it should cause. LOCALAPPDATA points to a fresh
// directory, so the log read afterwards comes from this run and not from the user's real folder.
ProbeRun run_probe(const std::string& what) {
    fs::path lad = test::fresh_dir("lad");
    ProbeRun run;
    run.result = test::run_process({std::string(MIRELDA_HELPER_DIR) + "/crash_probe", what},
                                   {{"LOCALAPPDATA", lad.string()}});
    run.logs = lad / "Mirelda" / "logs";
    run.log = test::read_file(run.logs / "demarrage.log");
    return run;
}

// Date, time and milliseconds followed by a space, as a regex fragment to put before the expected
// entry. The trailing space is part of it, so patterns start directly with the entry's text.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";

TEST(CrashReports, PanicLogsMessageThreadLocationAndBacktrace) {
    ProbeRun r = run_probe("panic");
    EXPECT_EQ(r.result.signal, SIGABRT);  // ended at once, as fail-fast does
    // The first line is written before main and carries a plain number after "unix:", unlike the
    // dated entries that follow.
    EXPECT_TRUE(std::regex_search(r.log, std::regex("^unix:\\d+ lancement \\(avant main\\)\n")));
    EXPECT_TRUE(std::regex_search(
        r.log, std::regex(kStamp + R"(PANIQUE \[main\] invariant cassé \(.*crash_probe\.cpp:\d+\)\n)")));
    // The backtrace entry follows and names the probe's main.
    EXPECT_NE(r.log.find("main"), r.log.rfind("PANIQUE"));
    EXPECT_NE(r.log.find("crash_probe.cpp"), std::string::npos);
    EXPECT_EQ(r.log.find("PLANTAGE"), std::string::npos);  // the crash filter did not run
    // The box must give the panic's own message and the full path of the log, so the path is built
    // from this run's folder.
    EXPECT_NE(r.result.err.find(
                  "Mirelda a rencontré une erreur et doit se fermer.\n\ninvariant cassé\n\nDétails : " +
                  (r.logs / "demarrage.log").string() +
                  "\n\nSi le problème continue, envoyez ce fichier à Brokvale."),
              std::string::npos);
    // The previous handler, the runtime's report, comes after the box.
    EXPECT_NE(r.result.err.find("panicked at"), std::string::npos);
}

// Covers both fallbacks at once: a thread without a name is logged as "?", and a thrown value that
// carries no text as "erreur inconnue".
TEST(CrashReports, NonTextPanicOnUnnamedThread) {
    ProbeRun r = run_probe("thread-throw");
    EXPECT_EQ(r.result.signal, SIGABRT);
    EXPECT_TRUE(std::regex_search(r.log, std::regex(kStamp + R"(PANIQUE \[\?\] erreur inconnue \(.*\)\n)")));
}

// Each signal must be reported under a Windows-style code with a readable text, and the process
// must still die of that same signal, so the report does not swallow the crash.
TEST(CrashReports, NativeCrashesNameTheirCode) {
    struct Case {
        std::string what;
        int signal;
        std::string code_and_text;
    };
    const Case cases[] = {
        {"segfault", SIGSEGV, "0xC0000005 (accès mémoire invalide)"},
        {"abort", SIGABRT, "0xC0000409 (arrêt de sécurité)"},
        {"raise-ill", SIGILL, "0xC000001D (instruction non prise en charge par ce processeur)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeRun r = run_probe(c.what);
        EXPECT_EQ(r.result.signal, c.signal);
        // The parentheses in the expected text would form a regex group, so a backslash is put
        // before each: "(arrêt de sécurité)" becomes "\(arrêt de sécurité\)". A new case
        // containing other special characters would need those escaped too.
        EXPECT_TRUE(std::regex_search(
            r.log, std::regex(kStamp + "PLANTAGE natif code " +
                              std::regex_replace(c.code_and_text, std::regex(R"([()])"), R"(\$&)") +
                              " adresse 0x[0-9A-F]+\n")))
            << r.log;
        EXPECT_NE(
            r.result.err.find("Mirelda s'est arrêté de façon inattendue.\n\nCode " + c.code_and_text + "."),
            std::string::npos)
            << r.result.err;
    }
}

// A start-up error is an orderly end: exit code 1 instead of a signal, with the same message in
// the log and in the box.
TEST(CrashReports, FatalStartupErrorLogsShowsAndExitsOne) {
    ProbeRun r = run_probe("fatal");
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_TRUE(std::regex_search(r.log, std::regex(kStamp + "ERREUR Disque absent\\.\n")));
    EXPECT_NE(r.result.err.find("Mirelda n'a pas pu démarrer.\n\nDisque absent.\n\nDétails : "),
              std::string::npos);
}

// The probe has already shown one box when the fatal error comes. The second box is held back, but
// the error must still reach the log, or its cause would be lost.
TEST(CrashReports, OnlyOneBoxPerProcess) {
    ProbeRun r = run_probe("fatal-after-box");
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_NE(r.result.err.find("première boîte"), std::string::npos);
    EXPECT_EQ(r.result.err.find("n'a pas pu démarrer"), std::string::npos);
    EXPECT_NE(r.log.find("ERREUR Disque absent."), std::string::npos);
}

// A panic on another thread while the fatal error is being handled gets a short log line and must
// not change the exit code.
TEST(CrashReports, PanicDuringFatalErrorIsSecondary) {
    ProbeRun r = run_probe("fatal-then-panic");
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_TRUE(std::regex_search(
        r.log, std::regex(kStamp + R"(panique secondaire ignorée \[worker\] pendant l'erreur\n)")));
    // The search is case-sensitive, so the "panique secondaire" line does not match. Only a full
    // panic report would.
    EXPECT_EQ(r.log.find("PANIQUE"), std::string::npos);
}

// The last log becomes the previous one and overwrites the older copy. The probe calls the
// initializer twice: a second rotation would push the new log into the previous file and lose
// "ancienne".
TEST(StartupLog, RotationKeepsOnlyThePreviousRun) {
    fs::path lad = test::fresh_dir("lad");
    fs::path logs = lad / "Mirelda" / "logs";
    test::write_file(logs / "demarrage.log", "ancienne\n");
    test::write_file(logs / "demarrage-precedent.log", "très ancienne\n");
    auto r = test::run_process({std::string(MIRELDA_HELPER_DIR) + "/crash_probe", "pre-main-twice"},
                               {{"LOCALAPPDATA", lad.string()}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(test::read_file(logs / "demarrage-precedent.log"), "ancienne\n");
    std::string log = test::read_file(logs / "demarrage.log");
    // One "unix:" line only: the second initializer call changed nothing.
    EXPECT_TRUE(std::regex_match(log, std::regex("unix:\\d+ lancement \\(avant main\\)\n"))) << log;
}

// With no current log to move, the previous one must stay as it is and not be deleted or emptied.
TEST(StartupLog, NoRotationWithoutAPreviousLog) {
    fs::path lad = test::fresh_dir("lad");
    fs::path logs = lad / "Mirelda" / "logs";
    test::write_file(logs / "demarrage-precedent.log", "gardé\n");
    test::run_process({std::string(MIRELDA_HELPER_DIR) + "/crash_probe", "pre-main-twice"},
                      {{"LOCALAPPDATA", lad.string()}});
    EXPECT_EQ(test::read_file(logs / "demarrage-precedent.log"), "gardé\n");
}

}  // namespace
}  // namespace mirelda
