// Switching the library to another folder: the switch, then the start-up
// record of the new library, then a scan that adopts the media already there.
#include "catalog/scan.h"
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "commands/records/bootstrap.h"
#include "core/library_switch.h"
#include "faces/recogniser_record.h"

namespace mirelda {

using namespace platform;

namespace {

// The new library's faces are this program's recogniser's before it opens.
Result<void> check_new_library_recogniser(const std::filesystem::path& root, db::Connection& catalog) {
    TRY(check_recogniser(catalog, root, built_in_recogniser()));
    return ok();
}

}  // namespace

void set_library_path_command(Invocation& inv, const AppHandle& app, PathArgs args) {
    if (Result<void> switched = set_library_path_work(app, args.get<"path">(), check_new_library_recogniser);
        !switched.ok()) {
        return reply_error(inv, switched.error());
    }
    // Built afresh: the new library's record, and the update notice when it is still there.
    Result<Bootstrap> bootstrap = build_bootstrap(app);
    // The scan starts whether or not the record could be built.
    start_library_scan(app, false);
    if (!bootstrap.ok()) return reply_error(inv, bootstrap.error());
    reply_result(inv, write_bootstrap_json(std::move(bootstrap).release_value()));
}

}  // namespace mirelda
