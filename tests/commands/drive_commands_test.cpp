// The removable drives as the import sheet asks for them: whatever the
// machine has plugged in, one entry per volume, named and reached by its
// mount point, and never the system disk or the library's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_library_fixture.h"
#include "platform/removable_drives.h"

namespace mirelda {
namespace {

class DriveCommand : public test::CommandLibraryTest {};

TEST_F(DriveCommand, EachRemovableVolumeIsALabelAndAMountPoint) {
    // A command without arguments accepts anything.
    auto r = app->invoke("list_removable", "[1,2]");
    ASSERT_TRUE(r.ok) << r.text;
    const nlohmann::ordered_json expected = [&] {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const platform::RemovableMount& m : platform::list_removable_mounts(root.string())) {
            list.push_back({{"label", "Clé ou carte (" + m.name + ":)"}, {"path", m.mount_point}});
        }
        return list;
    }();
    EXPECT_EQ(r.text, expected.dump());
    for (const auto& volume : nlohmann::json::parse(r.text)) {
        EXPECT_NE(volume["path"], "/");
        EXPECT_NE(root.string().rfind(volume["path"].get<std::string>(), 0), 0u) << "the library's disk";
    }
}

}  // namespace
}  // namespace mirelda
