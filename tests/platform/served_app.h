// The browser mode in this process, on a given command handler and setup
// hook, with its session cookie taken: for the tests and benchmarks that send
// commands as the page sends them on the browser mode's route.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/browser/browser_backend.h"
#include "platform/http_client.h"
#include "platform/window.h"

namespace mirelda::test {

class ServedApp {
  public:
    // Throws std::runtime_error when the server does not start or lets nobody in.
    ServedApp(platform::CommandHandler handler, platform::SetupHook setup,
              platform::UiCapability capability = {}) {
        platform::AppContext ctx;
        ctx.windows.push_back(platform::WindowConfig{"main", "index.html", "Mirelda", 1280, 840, 960, 640});
        ctx.capability = std::move(capability);
        std::promise<std::string> url;
        auto url_future = url.get_future();
        platform::BrowserOptions options;
        options.print_url = false;
        options.on_url = [&url](const std::string& u) { url.set_value(u); };
        platform::AppBuilder builder;
        builder.invoke_handler(std::move(handler));
        builder.setup(std::move(setup));
        auto built = builder.build(std::move(ctx), platform::make_browser_backend(std::move(options)));
        if (!built.ok()) throw std::runtime_error("browser mode: " + error_text(built.error()));
        app_ = std::move(built).release_value();
        loop_ = std::thread([this] { app_->run(); });
        if (url_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            stop();
            throw std::runtime_error("browser mode: the server did not start");
        }
        const std::string address = url_future.get();
        port_ = std::stoi(address.substr(address.rfind(':') + 1));
        host_ = "127.0.0.1:" + std::to_string(port_);
        auto exchange = http_request(port_, "GET", address.substr(address.find('/', 7)), {{"Host", host_}});
        const std::string set = exchange.header("set-cookie");
        cookie_ = set.substr(0, set.find(';'));
        if (cookie_.empty()) {
            stop();
            throw std::runtime_error("browser mode: no session cookie");
        }
    }
    ~ServedApp() { stop(); }
    ServedApp(const ServedApp&) = delete;
    ServedApp& operator=(const ServedApp&) = delete;

    // One command as the page sends it, with `extra` headers beside the page's own.
    HttpReply call(const std::string& name, const std::string& body, HeaderList extra = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        HeaderList headers{{"Host", host_}, {"Origin", "http://" + host_}, {"Cookie", cookie_}};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return http_request(port_, "POST", "/__mirelda/ipc/" + name, headers, body, timeout);
    }
    platform::AppHandle handle() const { return app_->handle(); }
    int port() const { return port_; }
    const std::string& host() const { return host_; }
    // "name=value", as the page's Cookie field carries it.
    const std::string& cookie() const { return cookie_; }

  private:
    void stop() {
        if (!loop_.joinable()) return;
        app_->handle().exit(0);
        loop_.join();
    }

    std::unique_ptr<platform::App> app_;
    std::thread loop_;
    int port_ = 0;
    std::string host_;
    std::string cookie_;
};

}  // namespace mirelda::test
