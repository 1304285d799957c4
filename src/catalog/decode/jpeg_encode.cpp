// The JPEG encoder: baseline libjpeg-turbo output with the standard tables
// scaled by the quality, collected in memory through an 8,192-byte buffer so
// that the caller can write the file whole.
// clang-format off
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>

#include "catalog/decode/formats.h"

namespace mirelda {
namespace {

constexpr std::size_t kWriteBuffer = 8192;

// The libjpeg struct comes first so that the pointer libjpeg holds in cinfo->err can be cast back
// to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that this handler never return. The jump lands in whichever of create() or
// run() armed it last, and the message is dropped: the caller learns only that encoding failed.
[[noreturn]] void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void silent(j_common_ptr) {}

// As in ErrorManager, mgr stays first for the cast from cinfo->dest.
struct Destination {
    jpeg_destination_mgr mgr;
    JOCTET buffer[kWriteBuffer];
    std::string* out;
};

void init_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = kWriteBuffer;
}

// Called when the buffer is full. All 8,192 bytes are taken without consulting free_in_buffer,
// which libjpeg may leave stale here; TRUE tells it to carry on.
boolean empty_buffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->out->append(reinterpret_cast<const char*>(d->buffer), kWriteBuffer);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = kWriteBuffer;
    return TRUE;
}

// Appends the partly filled last buffer: with 8,000 bytes still free, 192 are added.
void term_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->out->append(reinterpret_cast<const char*>(d->buffer), kWriteBuffer - d->mgr.free_in_buffer);
}

struct EncodeJob {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    Destination dest{};
    bool created = false;
    std::string out;

    ~EncodeJob() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

bool create(EncodeJob& job) {
    jpeg_std_error(&job.err.mgr);
    job.err.mgr.error_exit = on_error;
    job.err.mgr.output_message = silent;
    job.cinfo.err = &job.err.mgr;
    if (setjmp(job.err.jump) != 0) return false;
    jpeg_create_compress(&job.cinfo);
    job.created = true;
    return true;
}

bool run(EncodeJob& job, const DecodedImage& rgb, int quality) {
    // Armed again because create() has returned, and jumping into a finished function is
    // undefined.
    if (setjmp(job.err.jump) != 0) return false;
    jpeg_compress_struct& c = job.cinfo;
    job.dest.mgr.init_destination = init_destination;
    job.dest.mgr.empty_output_buffer = empty_buffer;
    job.dest.mgr.term_destination = term_destination;
    job.dest.out = &job.out;
    c.dest = &job.dest.mgr;
    c.image_width = rgb.width;
    c.image_height = rgb.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first; the quality then rescales the
    // tables installed here.
    jpeg_set_defaults(&c);
    // TRUE clamps the quantisation values to 255, as baseline JPEG needs.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const std::size_t row = rgb.row_bytes();
    while (c.next_scanline < c.image_height) {
        // libjpeg does not write through the row pointer.
        auto* line = const_cast<JSAMPROW>(rgb.pixels.data() + std::size_t{c.next_scanline} * row);
        jpeg_write_scanlines(&c, &line, 1);
    }
    // Flushes the remainder through term_destination; until then job.out is incomplete.
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

// None for another layout, an empty picture or too few pixel bytes; surplus bytes are ignored.
std::optional<std::string> encode_jpeg_rgb8(const DecodedImage& rgb, int quality) {
    if (rgb.layout != PixelLayout::Rgb8 || rgb.width == 0 || rgb.height == 0 ||
        rgb.pixels.size() < rgb.row_bytes() * rgb.height)
        return std::nullopt;
    EncodeJob job;
    if (!create(job) || !run(job, rgb, quality)) return std::nullopt;
    return std::move(job.out);
}

}  // namespace mirelda
