// The main of every test program: a private temporary world first, then the tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_env.h"

namespace mirelda::test {
void set_test_root(const std::filesystem::path& root);
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path();
    std::string tmpl = (base / "mirelda-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 2;
    fs::path root(tmpl);
    mirelda::test::set_test_root(root);
    mirelda::test::isolate_environment(root);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
