#include "support/fuzz_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace mirelda::fuzz {
namespace {

// The folder lives as long as the process; its destructor runs at a normal
// exit (libFuzzer's end of run, the replay's end), not after a crash, when
// the folder is left for the one looking at the fault.
class InputFolder {
  public:
    InputFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mirelda-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mirelda fuzz: mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~InputFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& input_folder() {
    static InputFolder folder;
    return folder.path();
}

std::filesystem::path write_input_file(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::filesystem::path file = input_folder() / std::string(name);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::perror("mirelda fuzz: open");
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("mirelda fuzz: write");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return file;
}

}  // namespace mirelda::fuzz
