// A headless application for the benchmarks: its AppState holds the library
// at a given root (laid out and with its catalogue opened), its loop runs on
// a thread of its own, and its backend keeps every event sent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "platform/headless.h"

namespace mirelda::bench {

class BenchApp {
  public:
    explicit BenchApp(const std::filesystem::path& root) {
        if (!ensure_library_layout(root).ok()) std::exit(1);
        auto catalog = db::open_catalog(db::catalog_path(root));
        if (!catalog.ok()) std::exit(1);
        platform::HeadlessBackend::Options options;
        options.exit_when_fed = false;
        auto backend = std::make_unique<platform::HeadlessBackend>(options);
        backend_ = backend.get();
        platform::AppBuilder builder;
        builder.invoke_handler([](platform::Invocation&) { return false; });
        auto built = builder.build(platform::AppContext{}, std::move(backend));
        if (!built.ok()) std::exit(1);
        app_ = std::move(built).release_value();
        app_->handle().manage(
            std::make_shared<AppState>(AppConfig{root.string()}, std::move(catalog).release_value()));
        loop_ = std::thread([this] { app_->run(); });
    }
    ~BenchApp() {
        backend_->exit(0);
        loop_.join();
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    platform::AppHandle handle() const { return app_->handle(); }
    platform::HeadlessBackend& backend() const { return *backend_; }

  private:
    std::unique_ptr<platform::App> app_;
    platform::HeadlessBackend* backend_ = nullptr;
    std::thread loop_;
};

}  // namespace mirelda::bench
