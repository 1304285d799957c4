// Loading ONNX Runtime: where the library is looked for, the texts of a
// missing or unusable library, and our own declaration of the runtime's
// function table checked against the real library.
#include "faces/onnx_runtime.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "face_test_support.h"
#include "platform/env.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

std::string open_error(const fs::path& file) {
    Result<std::unique_ptr<OnnxRuntime>> opened = open_onnx_runtime(file);
    EXPECT_FALSE(opened.ok());
    return opened.ok() ? std::string() : error_text(opened.error());
}

class OrtVariable : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv("MIRELDA_ORT_DLL"); }
};

TEST_F(OrtVariable, NamesTheLibraryTrimmedElseTheFileBesideTheProgram) {
    const fs::path beside = fs::path(platform::executable_path()).parent_path() / "libonnxruntime.so.1";
    struct Case {
        const char* value;  // null: unset
        fs::path expected;
    };
    const Case cases[] = {
        {nullptr, beside},
        {"", beside},
        {"   \t ", beside},
        {"/opt/ort/libonnxruntime.so.1", "/opt/ort/libonnxruntime.so.1"},
        {"  /opt/ort/lib ort.so \n", "/opt/ort/lib ort.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr) {
            setenv("MIRELDA_ORT_DLL", c.value, 1);
        } else {
            unsetenv("MIRELDA_ORT_DLL");
        }
        EXPECT_EQ(onnx_runtime_library_path(), c.expected);
    }
}

TEST(OpenOnnxRuntime, AMissingFileOrAFolderIsAMissingEngine) {
    const fs::path dir = test::fresh_dir("ort");
    fs::create_directory(dir / "libonnxruntime.so.1");
    fs::create_symlink(dir / "nowhere.so", dir / "dangling.so");
    for (const fs::path& p : {dir / "absent.so", dir / "libonnxruntime.so.1", dir / "dangling.so"}) {
        EXPECT_EQ(open_error(p),
                  "Le moteur de visages est absent (" + p.string() + "). Réinstallez Mirelda.");
    }
}

TEST(OpenOnnxRuntime, AFileThatIsNotTheRuntimeGivesTheLoadersText) {
    const fs::path dir = test::fresh_dir("ort");
    test::write_file(dir / "fake.so", "not a library");
    const std::string not_library = open_error(dir / "fake.so");
    EXPECT_EQ(not_library.rfind("ONNX Runtime: ", 0), 0u) << not_library;
    EXPECT_NE(not_library.find("fake.so"), std::string::npos) << not_library;

    // A real library without the runtime's entry point.
    const std::string other = open_error("/lib/x86_64-linux-gnu/libz.so.1");
    EXPECT_EQ(other.rfind("ONNX Runtime: ", 0), 0u) << other;
    EXPECT_NE(other.find("OrtGetApiBase"), std::string::npos) << other;
}

TEST(OpenOnnxRuntime, TheRealLibraryGivesInterface31AndAnEnvironment) {
    Result<std::unique_ptr<OnnxRuntime>> opened = open_onnx_runtime(test::kOrtBesideProgram);
    ASSERT_TRUE(opened.ok()) << error_text(opened.error());
    const OnnxRuntime& rt = *opened.value();
    EXPECT_EQ(rt.version(), "1.31.1");
    EXPECT_NE(rt.env(), nullptr);
}

// A name without a folder is the file of that name in the current folder,
// as checked, never one the loader finds on its own search path.
TEST(OpenOnnxRuntime, ANameWithoutAFolderIsTheFileInTheCurrentFolder) {
    const fs::path dir = test::fresh_dir("ort-here");
    fs::create_symlink(fs::absolute(test::kOrtBesideProgram), dir / "libonnxruntime.so.1");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    Result<std::unique_ptr<OnnxRuntime>> opened = open_onnx_runtime("libonnxruntime.so.1");
    fs::current_path(before);
    ASSERT_TRUE(opened.ok()) << error_text(opened.error());
    EXPECT_EQ(opened.value()->version(), "1.31.1");
}

// The first three slots and the status release, through a status we make.
TEST(OrtFunctionTable, StatusFunctionsSitWhereWeDeclaredThem) {
    const ort::OrtFunctions& api = test::test_runtime().api();
    ort::OrtStatus* status = api.CreateStatus(ort::ORT_INVALID_ARGUMENT, "vérification des positions");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(api.GetErrorCode(status), ort::ORT_INVALID_ARGUMENT);
    EXPECT_STREQ(api.GetErrorMessage(status), "vérification des positions");
    api.ReleaseStatus(status);

    Result<void> checked = ort::check(api, api.CreateStatus(ort::ORT_FAIL, "échec voulu"));
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(error_text(checked.error()), "échec voulu");
    EXPECT_TRUE(ort::check(api, nullptr).ok());
}

TEST(LoadOnnxRuntime, LoadsOnceForTheProcess) {
    const OnnxRuntime& first = test::test_runtime();
    // Later loads do nothing, whatever the variable says now.
    setenv("MIRELDA_ORT_DLL", "/nowhere/libonnxruntime.so.1", 1);
    EXPECT_TRUE(load_onnx_runtime().ok());
    unsetenv("MIRELDA_ORT_DLL");
    EXPECT_EQ(onnx_runtime(), &first);
    EXPECT_NE(first.env(), nullptr);
}

}  // namespace
}  // namespace mirelda
