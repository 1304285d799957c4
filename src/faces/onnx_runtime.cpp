/*
 * Finds, loads and shares the ONNX Runtime library. load_onnx_runtime picks the path, lets
 * open_onnx_runtime check the file, resolve its entry point and create the environment, and then
 * publishes the result in a process-wide atomic pointer. onnx_runtime() just reads that pointer,
 * so it gives null until a load has succeeded.
 */
#include "faces/onnx_runtime.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <system_error>

#include "platform/env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

AppError runtime_error(const std::string& text) {
    return AppError::message(fmt::format("ONNX Runtime: {}", text));
}

// The process's runtime, made once and never released: face workers of any
// later scan may still be using it while the process ends.
std::atomic<OnnxRuntime*> g_runtime{nullptr};
// Lets one thread load at a time; readers of g_runtime do not take it.
std::mutex g_loading;

}  // namespace

// The environment variable wins, then the program's own folder; when that folder is unknown, the
// bare file name is left, which open_onnx_runtime resolves against the current folder.
fs::path onnx_runtime_library_path() {
    if (std::optional<std::string> named = platform::env_var_trimmed("MIRELDA_ORT_DLL"))
        return fs::path(*named);
    const std::string program = platform::executable_path();
    if (program.empty()) return fs::path(kOnnxRuntimeFileName);
    const fs::path folder = fs::path(program).parent_path();
    if (folder.empty()) return fs::path(kOnnxRuntimeFileName);
    return folder / kOnnxRuntimeFileName;
}

Result<std::unique_ptr<OnnxRuntime>> open_onnx_runtime(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);  // follows links
    if (ec || !fs::exists(status) || fs::is_directory(status)) {
        return AppError::message(
            fmt::format("Le moteur de visages est absent ({}). Réinstallez Mirelda.", file.string()));
    }
    // A name without a folder would send the loader to its own search path:
    // the file loaded is the one just checked, in the current folder.
    const fs::path load = file.has_parent_path() ? file : fs::path(".") / file;
    Result<platform::SharedLibrary> library = platform::SharedLibrary::open(load);
    if (!library.ok()) return runtime_error(error_text(library.error()));
    Result<void*> entry = library->symbol("OrtGetApiBase");
    if (!entry.ok()) return runtime_error(error_text(entry.error()));
    auto* get_api_base = reinterpret_cast<ort::OrtGetApiBaseFn*>(entry.value());
    const ort::OrtApiBase* base = get_api_base();
    if (base == nullptr || base->GetApi == nullptr)
        return runtime_error("OrtGetApiBase a rendu une base vide");
    const char* version = base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    const std::string version_text = version != nullptr ? version : "inconnue";
    // GetApi gives null for an interface version newer than the library supports, so an outdated
    // library ends in a message naming both versions.
    const ort::OrtApi* table = base->GetApi(ort::kApiVersion);
    if (table == nullptr) {
        return runtime_error(fmt::format("la version {} de la bibliothèque ne fournit pas l'interface C {}",
                                         version_text, ort::kApiVersion));
    }
    // The runtime takes over the library before the environment is made, so a failed CreateEnv
    // drops the two together.
    auto runtime = std::make_unique<OnnxRuntime>(std::move(library).release_value(),
                                                 ort::bind_functions(table), version_text);
    const ort::OrtFunctions& api = runtime->api();
    ort::OrtEnv* env = nullptr;
    Result<void> created =
        ort::check(api, api.CreateEnv(ort::ORT_LOGGING_LEVEL_WARNING, kOnnxRuntimeEnvironment, &env));
    if (!created.ok()) return runtime_error(error_text(created.error()));
    runtime->set_env(ort::Owned<ort::OrtEnv>(api, env));
    return runtime;
}

Result<void> load_onnx_runtime() {
    if (g_runtime.load(std::memory_order_acquire) != nullptr) return ok();
    std::lock_guard lock(g_loading);
    // Looked at again under the lock: another thread may have finished loading while this one
    // waited.
    if (g_runtime.load(std::memory_order_acquire) != nullptr) return ok();
    // A failure stores nothing, so a later call tries afresh.
    std::unique_ptr<OnnxRuntime> runtime = TRY(open_onnx_runtime(onnx_runtime_library_path()));
    // The release store pairs with the acquire loads: a thread that sees the pointer also sees the
    // finished runtime behind it.
    g_runtime.store(runtime.release(), std::memory_order_release);
    return ok();
}

const OnnxRuntime* onnx_runtime() {
    return g_runtime.load(std::memory_order_acquire);
}

}  // namespace mirelda
