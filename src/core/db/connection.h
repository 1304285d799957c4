// The catalogue's database connection: an owning handle on one sqlite3*.
#pragma once

#include <filesystem>

#include "core/result.h"

struct sqlite3;

namespace mirelda::db {

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    ~Connection();
    Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static Result<Connection> open(const std::filesystem::path& path);

    bool is_open() const { return handle_ != nullptr; }
    sqlite3* raw() const { return handle_; }
    void close();

private:
    sqlite3* handle_ = nullptr;
};

}  // namespace mirelda::db
