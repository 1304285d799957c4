// Installing an update with stand-ins for pkexec and for the program: the
// relaunch script written into the private temporary folder, run detached
// to its end (result mapped and written into the notice, the program
// started again, the script deleted).
#include "update/install_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/run_program.h"
#include "support/test_env.h"
#include "update/relaunch_script.h"
#include "update/zip_maker.h"

namespace mirelda::update {
namespace {

namespace fs = std::filesystem;

// A view without ownership: the string must outlive it. A temporary passed within a call lasts
// until that call is over.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

fs::path private_dir(const std::string& hint) {
    fs::path dir = test::fresh_dir(hint);
    // Replaces the default rights by 0700, since the installation refuses a folder that others can
    // use.
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
}

// Makes an executable shell script that takes the place of a real program. The body brings its own
// line ends.
fs::path stand_in(const fs::path& path, const std::string& body) {
    test::write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Waits for a file to appear (the detached script runs on its own clock).
bool appears(const fs::path& p, bool present = true) {
    // 300 tries of 100 ms give the script about 30 seconds. With `present` false the same loop
    // waits for the file to go away.
    for (int i = 0; i < 300; ++i) {
        if (fs::exists(p) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The id of a process that has already ended: the script's wait ends at once.
std::uint32_t ended_pid() {
    auto end = platform::run_program("/bin/true", {}, std::chrono::seconds(10));
    return static_cast<std::uint32_t>(end.pid);
}

// One exit code of pkexec and the code the notice must then hold. 126 and 127, a dismissed dialog
// and a refused authorisation, both become 1602, while another failure such as 1 becomes 1603.
struct Case {
    const char* name;
    int pkexec_exit;
    const char* notice;
};

class RelaunchScript : public ::testing::TestWithParam<Case> {};

// Runs the whole chain with the real script and the real detaching; only pkexec and the program
// are replaced. Both leave records in the tools folder, outside the private one, and the test
// compares them once the script has come to its end.
TEST_P(RelaunchScript, InstallsWritesTheNoticeAndStartsTheProgramAgain) {
    fs::path tools = test::fresh_dir("tools");
    fs::path tmp = private_dir("tmp");
    fs::path record = tools / "record";
    InstallEnvironment env;
    env.temp_folder = tmp;
    env.pid = ended_pid();
    // Appends rather than overwrites, so a second start would show as a second line.
    env.program = stand_in(tools / "mirelda", "echo started >> '" + (record / "program").string() + "'\n");
    // Writes each argument on its own line, which shows that the installer's path arrives as one
    // argument, then ends with the row's exit code.
    env.tools.pkexec =
        stand_in(tools / "pkexec", "printf '%s\\n' \"$@\" > '" + (record / "pkexec").string() + "'\nexit " +
                                       std::to_string(GetParam().pkexec_exit) + "\n");
    fs::create_directory(record);
    bool exit_started = false;
    // The real callback would end the program; here it only notes that it was called.
    env.start_exit = [&] { exit_started = true; };
    test::write_file(tmp / kNoticeFileName, "1603\n");  // an earlier update's
    const std::string package = test::deb_bytes("version 0.4.0");

    auto r = install_update_in(env, "0.4.0", bytes_of(package));
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_TRUE(exit_started);
    fs::path installer = tmp / "Mirelda_0.4.0_update.deb";
    EXPECT_EQ(test::read_file(installer), package);

    // The program is started after pkexec has ended and the notice is written, so its record is
    // the one to wait for and the other two files can be read directly. The script deletes itself
    // later still, hence the separate wait at the end.
    ASSERT_TRUE(appears(record / "program")) << "the program was not started again";
    EXPECT_EQ(test::read_file(tmp / kNoticeFileName), std::string(GetParam().notice) + "\n");
    EXPECT_EQ(test::read_file(record / "pkexec"),
              "/usr/bin/apt-get\ninstall\n-y\n" + installer.string() + "\n");
    EXPECT_EQ(test::read_file(record / "program"), "started\n");
    EXPECT_TRUE(appears(tmp / kScriptFileName, false)) << "the script did not delete itself";
}

// Each row's name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Results, RelaunchScript,
                         ::testing::Values(Case{"Installed", 0, "0"}, Case{"Dismissed", 126, "1602"},
                                           Case{"NotAuthorised", 127, "1602"}, Case{"Failed", 1, "1603"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallUpdate, RefusesAPathTheScriptCannotHold) {
    // Each name holds one character that the script's text does not accept, among them quotes, a
    // percent sign and a line feed.
    for (const char* odd : {"a&b", "it's", "100%", "wow!", "x^y", "q\"q", "line\nfeed"}) {
        SCOPED_TRACE(odd);
        fs::path tmp = private_dir("tmp") / odd;
        fs::create_directory(tmp);
        // The rights are set on the inner folder too, because this one, not its parent, is what
        // the installation checks.
        fs::permissions(tmp, fs::perms::owner_all);
        InstallEnvironment env;
        env.temp_folder = tmp;
        env.program = "/bin/true";
        // An old notice is laid out so that its removal can be seen.
        test::write_file(tmp / kNoticeFileName, "0\n");
        bool exit_started = false;
        env.start_exit = [&] { exit_started = true; };
        auto r = install_update_in(env, "0.4.0", bytes_of(test::deb_bytes()));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_text(r.error()), "Chemin d’installation incompatible avec le script de relance.");
        // The installer is written and the old notice gone; nothing started.
        EXPECT_TRUE(fs::exists(tmp / "Mirelda_0.4.0_update.deb"));
        EXPECT_FALSE(fs::exists(tmp / kNoticeFileName));
        EXPECT_FALSE(fs::exists(tmp / kScriptFileName));
        EXPECT_FALSE(exit_started);
    }
    // Spaces, parentheses and accented letters pass.
    fs::path fine = private_dir("tmp") / "Mes données (copie) <1>";
    fs::create_directory(fine);
    fs::permissions(fine, fs::perms::owner_all);
    // Here only the script's text is made and nothing is run: the first value comes out as PID=1,
    // the second as the path handed to apt-get. The path stands in single quotes, so the shell
    // takes its spaces and parentheses as they are.
    RelaunchPlan plan{1, fine / "a.deb", fine / "n.txt", "/bin/true", fine / "s.sh"};
    auto text = relaunch_script_text(plan);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(
        text->find("'/usr/bin/pkexec' '/usr/bin/apt-get' install -y '" + (fine / "a.deb").string() + "'\n"),
        std::string::npos)
        << text.value();
    EXPECT_TRUE(text->starts_with("#!/bin/sh\nPID=1\n"));
    // The byte 0xff occurs in no valid UTF-8 text. It is the only change to a plan that was just
    // accepted, so it alone causes the refusal.
    plan.program = "/opt/\xff";
    EXPECT_FALSE(relaunch_script_text(plan).ok());
}

TEST(InstallUpdate, WritesOnlyIntoAFolderPrivateToTheUser) {
    fs::path shared = test::fresh_dir("shared");
    // Everyone may write here, and the installation must refuse before it leaves any file, which
    // the empty listing confirms.
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    InstallEnvironment env;
    env.temp_folder = shared;
    env.program = "/bin/true";
    auto r = install_update_in(env, "0.4.0", bytes_of(test::deb_bytes()));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(error_text(r.error()).starts_with("Impossible d’écrire l’installeur : "))
        << error_text(r.error());
    EXPECT_TRUE(test::listing(shared).empty());
    fs::path link = test::fresh_dir("l") / "tmp";
    // The target is private, yet the link to it is refused: the temporary folder must be a real
    // folder itself.
    fs::create_directory_symlink(private_dir("real"), link);
    env.temp_folder = link;
    EXPECT_FALSE(install_update_in(env, "0.4.0", bytes_of(test::deb_bytes())).ok());
}

TEST(InstallUpdate, NamesTheInstallerAfterASafeVersionText) {
    // Spaces and slashes become underscores while dots and hyphens stay, so no version text can
    // lead into another folder. An accented letter gives one underscore, not one for each of its
    // bytes, and an empty version leaves the two fixed underscores side by side.
    EXPECT_EQ(installer_file_name("2.0 rc/1"), "Mirelda_2.0_rc_1_update.deb");
    EXPECT_EQ(installer_file_name("1.0-é"), "Mirelda_1.0-__update.deb");
    EXPECT_EQ(installer_file_name(""), "Mirelda__update.deb");
    EXPECT_EQ(installer_file_name("../x"), "Mirelda_.._x_update.deb");
}

TEST(InstallUpdate, TakesThePackageOutOfAnArchive) {
    fs::path tmp = private_dir("tmp");
    InstallEnvironment env;
    env.temp_folder = tmp;
    env.program = "/bin/true";
    env.pid = ended_pid();
    fs::path tools = test::fresh_dir("tools");
    env.tools.pkexec = stand_in(tools / "pkexec", "exit 0\n");
    env.tools.setsid = stand_in(tools / "setsid", "exit 0\n");  // the script is not run here
    const std::string package = test::deb_bytes("zipped");
    // The package comes second and in a subfolder, so it has to be found by its name's ending, not
    // by its place.
    std::string zip = test::make_zip({{"LISEZMOI.txt", "notes"}, {"amd64/mirelda_0.4.0.deb", package}});
    ASSERT_TRUE(install_update_in(env, "0.4.0", bytes_of(zip)).ok());
    EXPECT_EQ(test::read_file(tmp / "Mirelda_0.4.0_update.deb"), package);
    EXPECT_TRUE(fs::exists(tmp / kScriptFileName));
}

}  // namespace
}  // namespace mirelda::update
