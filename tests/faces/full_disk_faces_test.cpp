// A photo's faces stored while the library's disk has no room for their
// images: the rows go in (the catalogue still has room in its log), the
// faces are without images, no temporary image is left and no cover is
// half written; once there is room, the next photo's faces have theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/decode/decode.h"
#include "core/library_fixture.h"
#include "faces/covers.h"
#include "faces/embedding_fixtures.h"
#include "faces/face_store.h"
#include "support/small_disk.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

AnalysedFace analysed(const Embedding& e, std::uint8_t grey, bool weak = false) {
    AnalysedFace f;
    f.embedding = e;
    f.weak = weak;
    f.score = 0.9f;
    f.side = 48;
    f.image.width = f.image.height = 48;
    f.image.layout = PixelLayout::Rgb8;
    f.image.pixels.assign(48 * 48 * 3, grey);
    return f;
}

class FullDiskFaces : public test::LibraryTest {
  protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
        library_at(disk.path() / "Mirelda");
        sql("INSERT INTO face_person (id, name) VALUES (1, 'Personne 1')");
        *references_.lock() = FaceReferences({{1, test::axis(0)}}, {});
        // Room in the catalogue's log that the rows reuse once the disk is full.
        sql("CREATE TABLE lest (b BLOB); INSERT INTO lest VALUES (zeroblob(400000)); DROP TABLE lest;"
            "PRAGMA wal_checkpoint(RESTART);");
    }

    // Stores two faces of a new photo (one joins person 1, one is weak),
    // the images prepared before the storing or made by it.
    std::vector<std::int64_t> store(std::int64_t photo, bool prepared) {
        const std::vector<AnalysedFace> faces = {analysed(test::at_similarity(0.9f), 90),
                                                 analysed(test::axis(5), 160, true)};
        Result<void> done = [&] {
            if (!prepared)
                return store_photo_faces(db, root, photo, faces, references_, rejections_, kSfaceRecogniser);
            PreparedFaceImages images = prepare_face_images(root, faces);
            return store_photo_faces(db, root, photo, faces, images, references_, rejections_,
                                     kSfaceRecogniser);
        }();
        EXPECT_TRUE(done.ok()) << error_text(done.error());
        EXPECT_EQ(test::sql_rows(db, fmt::format("SELECT face_done FROM media WHERE id = {}", photo)),
                  std::vector<std::string>{"1"});
        std::vector<std::int64_t> ids;
        for (const std::string& id :
             test::sql_rows(db, fmt::format("SELECT id FROM face WHERE media_id = {} ORDER BY id", photo)))
            ids.push_back(std::stoll(id));
        return ids;
    }

    test::SmallDisk disk{4 << 20};
    Locked<FaceReferences> references_;
    Locked<GlobalRejections> rejections_;
};

TEST_F(FullDiskFaces, FacesAreStoredWithoutImagesThenWithThem) {
    for (bool prepared : {true, false}) {
        SCOPED_TRACE(prepared);
        const std::string name = prepared ? "prepare" : "lock";
        const std::int64_t first = add_inbox(name + "-plein.jpg");
        const std::int64_t second = add_inbox(name + "-place.jpg");
        disk.fill();
        const std::vector<std::int64_t> bare = store(first, prepared);
        ASSERT_EQ(bare.size(), 2u);
        // Neither an image nor a temporary one; the person has no cover yet.
        EXPECT_EQ(fs::exists(faces_dir(root)) ? test::listing(faces_dir(root)) : std::vector<std::string>{},
                  std::vector<std::string>{});
        disk.make_room();

        const std::vector<std::int64_t> ids = store(second, prepared);
        ASSERT_EQ(ids.size(), 2u);
        for (std::int64_t id : ids)
            EXPECT_EQ(image_header_size(face_image_path(root, id)), (ImageSize{220, 220})) << id;
        EXPECT_EQ(test::read_file(person_cover_path(root, 1)),
                  test::read_file(face_image_path(root, ids[0])));
        fs::remove_all(faces_dir(root));
    }
}

}  // namespace
}  // namespace mirelda
