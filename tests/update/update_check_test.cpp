// The update check: the version order, and the client against a loopback
// HTTPS server whose self-signed certificate is the client's only authority.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update/https_test_server.h"
#include "update/manifest.h"
#include "update/semver.h"
#include "update/update_status.h"

namespace mirelda::update {
namespace {

using test::HttpsTestServer;
using test::Route;

// Runs the whole update check against a local HTTPS server and compares the status it produces;
// the version order and the date check are tested by themselves first. The fixture makes a
// certificate, starts a server with it and points the settings at one manifest path. A test then
// sets the answer for that path and runs the check as version 0.3.0. Failures are expected inside
// the status message. The tests on the settings need no server. The helper here is for valid
// version text, since it takes the parsed value without a check.
SemVer v(const char* text) {
    return parse_semver(text).value();
}

TEST(VersionOrder, RanksPreReleasesAndBuildMetadata) {
    // Each version is strictly below the next.
    const std::vector<const char*> ascending = {
        "0.2.9",         "0.3.0-alpha",  "0.3.0-alpha.1", "0.3.0-alpha.beta", "0.3.0-beta", "0.3.0-beta.2",
        "0.3.0-beta.11", "0.3.0-rc.1",   "0.3.0",         "0.3.0+2",          "0.3.0+11",   "0.3.0+a",
        "0.3.0+a.1",     "0.3.1-beta.1", "0.3.1",         "0.10.0",           "1.0.0"};
    // Only neighbours are compared, each pair in both directions, so an order that is not
    // symmetric fails as well.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_TRUE(compare_versions(v(ascending[i]), v(ascending[i + 1])) < 0);
        EXPECT_TRUE(compare_versions(v(ascending[i + 1]), v(ascending[i])) > 0);
    }
    EXPECT_TRUE(compare_versions(v("v0.4.0"), v("0.4.0")) == 0);
    EXPECT_EQ(v("vv0.4.0-rc.1+b.7").text(), "0.4.0-rc.1+b.7");
    // Exactly three numeric parts are required. A leading zero is refused in them and in a numeric
    // pre-release part, and so is an empty part after "-" or "+".
    for (const char* bad : {"0.4", "0.4.0.1", "01.4.0", "0.4.0-01", "0.4.0-", "0.4.0+", "a.b.c", ""}) {
        EXPECT_FALSE(parse_semver(bad).ok()) << bad;
    }
}

TEST(Rfc3339, AcceptsDateTimesWithAZone) {
    // An empty fault means the text is accepted. A lower-case t, fractions, a leap second of 60
    // and the leap day of 2024 are all valid.
    for (const char* good :
         {"2026-12-17T08:00:00Z", "2026-12-17T08:00:00.123+01:00", "2024-02-29t23:59:60-05:30"}) {
        EXPECT_EQ(rfc3339_fault(good), "") << good;
    }
    for (const char* bad : {"2026-12-17", "2026-12-17T08:00:00", "2026-13-01T00:00:00Z",
                            "2025-02-29T00:00:00Z", "2026-12-17T08:00:00Zx", "17/12/2026 08:00"}) {
        EXPECT_NE(rfc3339_fault(bad), "") << bad;
    }
}

class UpdateCheck : public ::testing::Test {
  protected:
    UpdateCheck() : cert_(test::make_test_certificate()), server_(cert_) {
        settings_.endpoints = {server_.url("/mirrelda/latest.json")};
        settings_.ca_file = cert_.cert.string();
        settings_.site = "https://mirelda.example";
    }
    // The status for a manifest answer, as JSON.
    nlohmann::json status_for(Route answer) {
        server_.route("/mirrelda/latest.json", std::move(answer));
        return nlohmann::json::parse(
            update_status_json(check_update_status(settings_, v("0.3.0"), settings_.site)));
    }
    static Route manifest(const nlohmann::json& m) { return Route{200, m.dump(), ""}; }

    // Members are built in the order declared here. The server takes the certificate, and the
    // constructor's body needs the server's address, so the certificate must stay first.
    test::TestCertificate cert_;
    HttpsTestServer server_;
    UpdaterSettings settings_;
};

const nlohmann::json kEntry = {{"url", "https://mirelda.example/mirelda_0.4.0_amd64.deb"},
                               {"signature", "c2ln"}};

TEST_F(UpdateCheck, AnnouncesANewerVersionWithItsDebianEntry) {
    // Both entries fit this platform, and the -deb one must win: the plain one carries another
    // url.
    nlohmann::json m = {
        {"version", "v0.4.0"},
        {"notes", "Nouveautés"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", "https://mirelda.example/plain.deb"}, {"signature", "x"}}},
          {"linux-x86_64-deb", kEntry}}}};
    server_.route("/mirrelda/latest.json", manifest(m));
    // The text itself is compared, since a parsed object would lose the order of the fields.
    std::string json = update_status_json(check_update_status(settings_, v("0.3.0"), settings_.site));
    EXPECT_EQ(
        json,
        R"({"currentVersion":"0.3.0","latestVersion":"0.4.0","updateAvailable":true,)"
        R"("downloadUrl":"https://mirelda.example","msiUrl":"https://mirelda.example/mirelda_0.4.0_amd64.deb",)"
        R"("message":"Une nouvelle version est disponible : v0.4.0 (vous avez v0.3.0)."})");
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /mirrelda/latest.json HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("Accept: application/json\r\n"), std::string::npos) << requests[0];
    // The user agent carries the running version handed to the check, not the manifest's 0.4.0.
    EXPECT_NE(requests[0].find("User-Agent: mirelda-updater/0.3.0\r\n"), std::string::npos) << requests[0];
}

TEST_F(UpdateCheck, TellsEachOutcomeInsideAStatus) {
    const std::string fresh = "Vous êtes à jour (v0.3.0).";
    const std::string failed = "Vous utilisez Mirelda v0.3.0. Vérification en ligne impossible : ";
    struct Row {
        const char* name;
        Route answer;
        bool available;
        std::string message;
        // Stays null unless the row announces an update, where it holds the chosen entry's url.
        nlohmann::json msi_url = nullptr;
    };
    auto m = [](nlohmann::json j) { return Route{200, j.dump(), ""}; };
    // The url and signature may stand at the top level or under platforms. The rows with 0.2.0
    // fail although nothing newer is offered, because the manifest's fields are checked whatever
    // its version. A 204 means nothing newer, while a 404 is a failed check. The signature only
    // has to be present: "s" is enough to announce 0.3.1-beta.1.
    const std::vector<Row> rows = {
        {"same version", m({{"version", "0.3.0"}, {"url", "https://a.example/x.deb"}, {"signature", "s"}}),
         false, fresh},
        {"lower version", m({{"version", "0.2.9"}, {"url", "https://a.example/x.deb"}, {"signature", "s"}}),
         false, fresh},
        {"pre-release of the running version",
         m({{"version", "0.3.0-beta.1"}, {"platforms", {{"linux-x86_64", kEntry}}}}), false, fresh},
        {"build metadata", m({{"version", "0.3.0+2"}, {"platforms", {{"linux-x86_64", kEntry}}}}), true,
         "Une nouvelle version est disponible : v0.3.0+2 (vous avez v0.3.0).", kEntry["url"]},
        {"next pre-release",
         m({{"version", "0.3.1-beta.1"}, {"url", "https://a.example/x.deb"}, {"signature", "s"}}), true,
         "Une nouvelle version est disponible : v0.3.1-beta.1 (vous avez v0.3.0).",
         "https://a.example/x.deb"},
        {"no content", Route{204, "", ""}, false, fresh},
        {"not found", Route{404, "{}", ""}, false,
         failed + "Could not fetch a valid release JSON from the remote"},
        {"newer without this platform",
         m({{"version", "0.4.0"}, {"platforms", {{"windows-x86_64", kEntry}, {"darwin-aarch64", kEntry}}}}),
         false,
         failed +
             "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the "
             "response `platforms` object"},
        {"not newer and no url", m({{"version", "0.2.0"}, {"signature", "s"}}), false,
         failed + "the `url` field was not set on the updater response"},
        {"no signature", m({{"version", "0.4.0"}, {"url", "https://a.example/x.deb"}}), false,
         failed + "the `signature` field was not set on the updater response"},
        {"no version", m({{"platforms", nlohmann::json::object()}}), false,
         failed + "missing field `version`"},
        {"bad date", m({{"version", "0.2.0"}, {"pub_date", "hier"}, {"platforms", nlohmann::json::object()}}),
         false, failed + "invalid value for `pub_date`: premature end of input"},
        {"relative url",
         m({{"version", "0.4.0"}, {"platforms", {{"linux-x86_64", {{"url", "x.deb"}, {"signature", "s"}}}}}}),
         false, failed + "invalid value for `url`: Bad scheme"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json s = status_for(row.answer);
        EXPECT_EQ(s["message"], row.message);
        EXPECT_EQ(s["updateAvailable"], row.available);
        EXPECT_EQ(s["msiUrl"], row.msi_url);
        EXPECT_EQ(s["currentVersion"], "0.3.0");
        EXPECT_EQ(s["downloadUrl"], "https://mirelda.example");
        // Without an update the latest version repeats the running one, even where the manifest
        // names 0.2.9 or a 0.4.0 that lacks this platform.
        if (!row.available) {
            EXPECT_EQ(s["latestVersion"], "0.3.0");
        }
    }
}

TEST_F(UpdateCheck, ABodyThatIsNotJsonFailsTheCheck) {
    nlohmann::json s = status_for(Route{200, "<html>", ""});
    EXPECT_TRUE(s["message"].get<std::string>().starts_with(
        "Vous utilisez Mirelda v0.3.0. Vérification en ligne impossible : [json.exception.parse_error"))
        << s["message"];
}

TEST_F(UpdateCheck, TrustsOnlyItsCertificateAuthorityAndHttps) {
    // The manifest offers a real update, so a check that accepted the wrong connection would show
    // up in updateAvailable.
    server_.route("/mirrelda/latest.json",
                  manifest({{"version", "0.4.0"}, {"platforms", {{"linux-x86_64", kEntry}}}}));
    server_.route("/moved", Route{302, "", "Location: http://127.0.0.1:9/mirrelda/latest.json\r\n"});
    struct Row {
        const char* name;
        std::string endpoint;
        std::string ca_file;
        std::string fault;  // a part of the failure's text
    };
    // An empty ca_file means the system store. The last row keeps the server's port, the text
    // after the last colon of its url, and changes only the host to localhost, which the
    // certificate does not cover.
    const std::vector<Row> rows = {
        {"system store does not know the test's certificate", server_.url("/mirrelda/latest.json"), "",
         "SSL certificate problem"},
        {"plain http", "http://127.0.0.1:9/mirrelda/latest.json", cert_.cert.string(), "http"},
        {"redirect to http", server_.url("/moved"), cert_.cert.string(), "http"},
        {"host other than the certificate's",
         "https://localhost:" + server_.url("").substr(server_.url("").rfind(':') + 1) +
             "/mirrelda/latest.json",
         cert_.cert.string(), "certificate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy for each row keeps its endpoint and authority out of the next.
        UpdaterSettings s = settings_;
        s.endpoints = {row.endpoint};
        s.ca_file = row.ca_file;
        UpdateStatus status = check_update_status(s, v("0.3.0"), s.site);
        EXPECT_FALSE(status.updateAvailable);
        EXPECT_TRUE(
            status.message.starts_with("Vous utilisez Mirelda v0.3.0. Vérification en ligne impossible : "))
            << status.message;
        EXPECT_NE(status.message.find(row.fault), std::string::npos) << status.message;
    }
}

TEST(UpdateCheckSettings, WithoutAnEndpointTheClientCannotBeMade) {
    UpdaterSettings s;
    s.site = "https://mirelda.example";
    // "Mises à jour indisponibles" marks a client that could not be made, in contrast to
    // "Vérification en ligne impossible" for a check that was tried and failed.
    UpdateStatus status = check_update_status(s, v("0.3.0"), s.site);
    EXPECT_EQ(
        update_status_json(status),
        R"({"currentVersion":"0.3.0","latestVersion":"0.3.0","updateAvailable":false,)"
        R"("downloadUrl":"https://mirelda.example","msiUrl":null,)"
        R"("message":"Vous utilisez Mirelda v0.3.0. Mises à jour indisponibles : Updater does not have any endpoints set."})");
}

TEST(UpdateCheckSettings, TheBuildsSettingsUseHttpsAndTheSystemStore) {
    UpdaterSettings s = build_updater_settings();
    ASSERT_EQ(s.endpoints.size(), 1u);
    EXPECT_TRUE(s.endpoints[0].starts_with("https://")) << s.endpoints[0];
    // A reserved example host is refused before any look-up.
    s.endpoints = {"https://mises-a-jour.mirelda.example:8443/mirrelda/latest.json"};
    EXPECT_EQ(
        check_update_status(s, v("0.3.0"), "https://site.example").message,
        "Vous utilisez Mirelda v0.3.0. Mises à jour indisponibles : "
        "https://mises-a-jour.mirelda.example:8443/mirrelda/latest.json est une adresse d'exemple, sans "
        "serveur de mises à jour");
    // The site keeps the scheme, the host and the port if there is one; path and query go.
    EXPECT_EQ(site_of("https://mises-a-jour.mirelda.example/mirrelda/latest.json"),
              "https://mises-a-jour.mirelda.example");
    EXPECT_EQ(site_of("https://127.0.0.1:8443/a?b"), "https://127.0.0.1:8443");
    // Only the endpoints were replaced above, so this is still the build's own value.
    EXPECT_TRUE(s.ca_file.empty());
}

}  // namespace
}  // namespace mirelda::update
