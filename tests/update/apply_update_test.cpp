// Applying an update: the fresh check, the download with its cap and its
// minisign verification, and the hand-off to the installation, against a
// loopback HTTPS server and keys made by the test.
#include "update/apply_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "update/https_test_server.h"
#include "update/install_update.h"
#include "update/minisign_maker.h"
#include "update/zip_maker.h"

namespace mirelda::update {
namespace {

using test::HttpsTestServer;
using test::MinisignKeys;
using test::Route;

// Holds a signing key, a running server and the settings that point the updater at both. The
// members are built in the order of their declaration: the certificate must stand before the
// server, which loads it, and the settings are filled last because the URLs need the port the
// server was given.
class ApplyUpdate : public ::testing::Test {
  protected:
    ApplyUpdate() : cert_(test::make_test_certificate()), server_(cert_) {
        settings_.endpoints = {server_.url("/mirrelda/latest.json")};
        // The certificate is self-signed, so the client accepts the server only if this file is
        // named as its authority.
        settings_.ca_file = cert_.cert.string();
        settings_.pubkey = keys_.public_setting();
        settings_.site = "https://mirelda.example";
    }
    // Publishes `file` as version 0.4.0, signed with `signature`.
    void publish(const std::string& file, const std::string& signature,
                 const std::string& version = "0.4.0") {
        // Both routes are replaced on each call, so one test can publish several times on the same
        // server. The version is only what the manifest announces; the package bytes and the
        // signature are independent of it, which lets a test make them disagree.
        nlohmann::json m = {
            {"version", version},
            {"platforms",
             {{"linux-x86_64-deb", {{"url", server_.url("/mirelda.deb")}, {"signature", signature}}}}}};
        server_.route("/mirrelda/latest.json", Route{200, m.dump(), ""});
        server_.route("/mirelda.deb", Route{200, file, ""});
    }
    // The command's outcome: "installed <version> <bytes>" or the error's text.
    std::string apply(const std::string& msi_url = "https://anything") {
        std::string got;
        // Stands in for the installation: it records what it was handed and succeeds. The running
        // version is given as 0.3.0 below, so the default 0.4.0 counts as newer.
        auto install = [&](std::string_view version, std::span<const std::uint8_t> bytes) -> Result<void> {
            got = "installed " + std::string(version) + " " +
                  std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return ok();
        };
        auto r = apply_update(msi_url, settings_, parse_semver("0.3.0").value(), install);
        return r.ok() ? got : error_text(r.error());
    }

    MinisignKeys keys_;
    test::TestCertificate cert_;
    HttpsTestServer server_;
    UpdaterSettings settings_;
    const std::string package_ = test::deb_bytes("the new version");
};

// A good update is published first, so the refusal can only come from the link. The link mixes a
// space, a tab, a no-break space and an ideographic space, and the empty request list shows that
// it is judged before the network is used.
TEST_F(ApplyUpdate, ABlankLinkSendsNoRequest) {
    publish(package_, keys_.signature_setting(package_));
    EXPECT_EQ(apply(" \t\u00a0\u3000"), "Lien d’installeur manquant.");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ApplyUpdate, InstallsWhatTheFreshCheckFoundWhateverTheLinkSays) {
    // The signed comment says v0.4.0 and the manifest 0.4.0; the installation expected below shows
    // that the two count as the same version.
    publish(package_, keys_.signature_setting(package_, "timestamp:1\tversion:v0.4.0\tfile:mirelda.deb"));
    EXPECT_EQ(apply("not a link at all"), "installed 0.4.0 " + package_);
    auto requests = server_.requests();
    // The first request fetches the manifest and the second the package, so the count must hold
    // before the second is looked at.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with("GET /mirelda.deb HTTP/1.1\r\n"));
    EXPECT_NE(requests[1].find("Accept: application/octet-stream\r\n"), std::string::npos) << requests[1];
}

TEST_F(ApplyUpdate, RefusesWhatDoesNotVerify) {
    MinisignKeys other;
    std::string changed = package_;
    // One flipped bit keeps the length, so only the signature can tell the two packages apart.
    changed.back() ^= 1;
    std::string sig = keys_.signature_setting(package_);
    std::string file = keys_.signature_file(package_, "timestamp:1");
    struct Row {
        const char* name;
        std::string served;
        std::string signature;
        std::string expected;
    };
    const std::string lead = "Téléchargement impossible : ";
    // The truncated row cuts the signature text before encoding it, so the outer base64 stays
    // valid and the fault lies in the minisign data inside. In the last row the bytes and the key
    // are right, and only the signed version differs from the announced one.
    const std::vector<Row> rows = {
        {"one byte changed", changed, sig, lead + "The signature verification failed"},
        {"another key", package_, other.signature_setting(package_),
         lead + "The signature was created with a different key than the one provided"},
        {"truncated signature", package_, encode_base64(file.substr(0, file.size() - 20)),
         lead + "Invalid encoding in minisign data"},
        {"signed for another version", package_, keys_.signature_setting(package_, "version:0.5.0"),
         lead +
             "The update was signed for version 0.5.0 but the update endpoint announced version 0.4.0. The "
             "endpoint response may have been tampered with to force installing a different release."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        publish(row.served, row.signature);
        EXPECT_EQ(apply(), row.expected);
    }
}

TEST_F(ApplyUpdate, TellsEachFailureOfTheRoad) {
    // The announced version equals the running 0.3.0, which is no update even with a valid
    // signature.
    publish(package_, keys_.signature_setting(package_), "0.3.0");
    EXPECT_EQ(apply(), "Aucune mise à jour à installer.");

    publish(package_, keys_.signature_setting(package_));
    // The manifest stays good, so the check passes and only the download fails. The server writes
    // "404 Test" in its status line; the "Not Found" expected here therefore comes from the
    // number.
    server_.route("/mirelda.deb", Route{404, "gone", ""});
    EXPECT_EQ(apply(), "Téléchargement impossible : `Download request failed with status: 404 Not Found`");

    server_.route("/mirrelda/latest.json", Route{500, "", ""});
    EXPECT_EQ(apply(), "Vérification impossible : Could not fetch a valid release JSON from the remote");

    UpdaterSettings none = settings_;
    none.endpoints.clear();
    // The installer is left empty because the missing endpoints must end the command before it is
    // needed.
    auto r = apply_update("x", none, parse_semver("0.3.0").value(), {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Mises à jour indisponibles : Updater does not have any endpoints set.");
}

TEST_F(ApplyUpdate, StopsADownloadPastTheCap) {
    std::string big(64 * 1024, 'x');
    publish(big, keys_.signature_setting(big));
    // The 65536 bytes are correctly signed, so the cap of 4096 alone stops them. A cap equal to
    // the size lets them through: the limit itself is allowed.
    settings_.max_download_bytes = 4096;
    EXPECT_EQ(apply(), "Téléchargement impossible : the response is larger than 4096 bytes");
    settings_.max_download_bytes = big.size();
    EXPECT_EQ(apply(), "installed 0.4.0 " + big);
}

// A verified download that is no package goes no further than the
// recognition: nothing is written.
TEST_F(ApplyUpdate, AVerifiedDownloadThatIsNoPackageWritesNothing) {
    std::string text = "just some text, signed";
    publish(text, keys_.signature_setting(text));
    auto folder = test::fresh_dir("tmp");
    // The folder is private to its owner, as the installation demands, so the refusal is about the
    // format and not about the rights.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    InstallEnvironment env;
    env.temp_folder = folder;
    env.program = "/bin/true";
    auto install = [&](std::string_view version, std::span<const std::uint8_t> bytes) {
        return install_update_in(env, version, bytes);
    };
    auto r = apply_update("x", settings_, parse_semver("0.3.0").value(), install);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Format d’installeur non reconnu.");
    EXPECT_TRUE(test::listing(folder).empty());
}

}  // namespace
}  // namespace mirelda::update
