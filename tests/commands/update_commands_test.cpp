// The two update commands as the interface calls them: the check always
// answers a status, the apply command refuses a blank link before any
// request.  The build's endpoint is a reserved .example host: the default
// check sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_library_fixture.h"
#include "update/https_test_server.h"
#include "update/update_client.h"

namespace mirelda {
namespace {

class UpdateCommands : public test::CommandLibraryTest {};

// A server of the test's own, whose address the app's updater settings name.
class UpdateCommandsWithServer : public UpdateCommands {
  protected:
    UpdateCommandsWithServer() : cert(test::make_test_certificate()), server(cert) {}
    void SetUp() override {
        UpdateCommands::SetUp();
        update::UpdaterSettings settings;
        settings.endpoints = {server.url("/mirrelda/latest.json")};
        settings.ca_file = cert.cert.string();
        settings.site = "https://mirelda.example";
        ASSERT_TRUE(app->handle().manage(std::make_shared<update::UpdaterSettings>(settings)));
    }
    test::TestCertificate cert;
    test::HttpsTestServer server;
};

TEST_F(UpdateCommands, TheBuildsEndpointAnswersWithoutAnyRequest) {
    auto r = app->invoke("check_for_updates", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    auto status = nlohmann::json::parse(r.text);
    EXPECT_EQ(status["updateAvailable"], false);
    EXPECT_EQ(status["msiUrl"], nullptr);
    const std::string message = status["message"];
    EXPECT_TRUE(message.starts_with("Vous utilisez Mirelda v0.3.0. Mises à jour indisponibles : https://"))
        << message;
    EXPECT_TRUE(message.ends_with(" est une adresse d'exemple, sans serveur de mises à jour")) << message;
}

TEST_F(UpdateCommandsWithServer, ChecksTheRegisteredEndpoint) {
    nlohmann::json manifest = {
        {"version", "0.4.0"},
        {"platforms", {{"linux-x86_64", {{"url", server.url("/m.deb")}, {"signature", "c2ln"}}}}}};
    server.route("/mirrelda/latest.json", test::Route{200, manifest.dump(), ""});
    auto r = app->invoke("check_for_updates", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text,
              R"({"currentVersion":"0.3.0","latestVersion":"0.4.0","updateAvailable":true,)"
              R"("downloadUrl":"https://mirelda.example","msiUrl":")" +
                  server.url("/m.deb") +
                  R"(","message":"Une nouvelle version est disponible : v0.4.0 (vous avez v0.3.0)."})");

    auto blank = app->invoke("apply_update_and_restart", R"({"msiUrl":"  "})");
    EXPECT_FALSE(blank.ok);
    EXPECT_EQ(blank.text, "Lien d’installeur manquant.");
    // The package is not on the server: nothing installs, and a later call
    // is not refused as one still under way.
    for (int i = 0; i < 2; ++i) {
        auto refused = app->invoke("apply_update_and_restart", R"({"msiUrl":"x"})");
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text,
                  "Téléchargement impossible : `Download request failed with status: 404 Not Found`");
    }
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(UpdateCommandsWithServer, ASecondUpdateWhileOneRunsIsRefused) {
    std::promise<void> release;
    server.route("/mirrelda/latest.json", test::Route{200,
                                                      R"({"version":"0.3.0","url":"https://a.example/x.deb",)"
                                                      R"("signature":"s"})",
                                                      "", release.get_future().share()});
    auto first = app->invoke_async("apply_update_and_restart", R"({"msiUrl":"x"})");
    // The first call is under way once the server holds its request.
    for (int i = 0; i < 1000 && server.requests().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.requests().size(), 1u);  // not ASSERT: the server must be released below
    auto second = app->invoke("apply_update_and_restart", R"({"msiUrl":"x"})");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.text, "Une mise à jour est déjà en cours.");
    release.set_value();
    auto answer = first.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Aucune mise à jour à installer.");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateCommands, ALinkThatIsNoTextIsAnArgumentError) {
    auto r = app->invoke("apply_update_and_restart", R"({"msiUrl":3})");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("msiUrl"), std::string::npos) << r.text;
}

}  // namespace
}  // namespace mirelda
