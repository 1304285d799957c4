// A headless application for the benchmarks: the one AppState over a fresh
// library's catalogue, its main loop on a thread of its own.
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
        if (!mirelda::ensure_library_layout(root).ok()) std::exit(1);
        auto catalog = mirelda::db::open_catalog(mirelda::db::catalog_path(root));
        if (!catalog.ok()) std::exit(1);
        mirelda::platform::HeadlessBackend::Options options;
        options.exit_when_fed = false;
        auto backend = std::make_unique<mirelda::platform::HeadlessBackend>(options);
        backend_ = backend.get();
        mirelda::platform::AppBuilder builder;
        builder.invoke_handler([](mirelda::platform::Invocation&) { return false; });
        auto built = builder.build(mirelda::platform::AppContext{}, std::move(backend));
        app_ = std::move(built.first);
        if (!app_) std::exit(1);
        app_->handle().manage(std::make_shared<mirelda::AppState>(mirelda::AppConfig{root.string()},
                                                                  std::move(catalog).release_value()));
        loop_ = std::thread([this] { app_->run(); });
    }
    ~BenchApp() {
        backend_->exit(0);
        loop_.join();
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    mirelda::platform::AppHandle handle() const { return app_->handle(); }

  private:
    std::unique_ptr<mirelda::platform::App> app_;
    mirelda::platform::HeadlessBackend* backend_ = nullptr;
    std::thread loop_;
};

}  // namespace mirelda::bench
