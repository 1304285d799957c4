// JPEG through libjpeg-turbo: grey pictures stay grey, CMYK and YCCK become
// RGB, everything else is decoded to RGB.  libjpeg reports errors by calling
// back, and we leave its calls with longjmp: every object that must survive
// the jump lives in a Job declared before setjmp, and the functions that call
// setjmp own nothing with a destructor.  They only note why they failed in
// the Job (libjpeg's message, or a reason of ours); the error is made from it
// once the jump is behind.
// clang-format off
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <string_view>
#include <vector>

#include "catalog/decode/decode_budget.h"
#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/resize.h"
#include "platform/read_only_file.h"

namespace mirelda {
namespace {

struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int code = 0;                     // libjpeg's code of the error that ended the decode
    char message[JMSG_LENGTH_MAX]{};  // and its text
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = err->mgr.msg_code;
    (*err->mgr.format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean the picture came out damaged (a truncated file, broken
// entropy data) fail the decode; harmless ones (extra bytes between markers,
// unknown JFIF versions) are ignored.
void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
            on_error(cinfo);
        default:
            break;
    }
}

void silent(j_common_ptr) {}

void install_errors(ErrorManager& err) {
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    err.mgr.emit_message = on_message;
    err.mgr.output_message = silent;
}

struct DecodeJob {
    // First, so that it ends last, once libjpeg's memory and the rows are gone.
    DecodeLease own_lease;
    DecodeLease* lease = &own_lease;  // the caller's, when it keeps the share longer
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    bool created = false;
    std::FILE* file = nullptr;
    JpegDecode result;
    bool cmyk = false;
    bool inverted_cmyk = false;
    RowSink* sink = nullptr;          // rows go there instead of into result
    std::vector<std::uint8_t> batch;  // the rows of one read, for the sink
    std::string_view reason;          // why the decode failed, when not libjpeg's error

    ~DecodeJob() {
        if (created) jpeg_destroy_decompress(&cinfo);
        if (file != nullptr) std::fclose(file);
    }
};

// The rows of one read handed to a RowSink: libjpeg's rec_outbuf_height, at most 16.
constexpr unsigned kMaxBatchRows = 16;

// Rows of the picture's width, every component, that libjpeg's upsampling,
// colour conversion and context buffers take at most.
constexpr std::uint64_t kWorkingRows = 64;

// What the decode set up in `c` allocates: the picture at its output size
// (or, streamed, one batch of rows), the coefficients of the whole picture
// that a progressive or multi-scan file keeps until its last scan, and
// libjpeg's working rows.  For after jpeg_read_header and
// jpeg_calc_output_dimensions.
struct JpegNeed {
    std::uint64_t picture = 0;
    std::uint64_t decoder = 0;
};
JpegNeed decode_need(jpeg_decompress_struct& c, bool streamed) {
    JpegNeed need;
    const std::uint64_t row = std::uint64_t{c.output_width} * static_cast<unsigned>(c.out_color_components);
    need.picture = row * (streamed ? kMaxBatchRows : c.output_height);
    if (jpeg_has_multiple_scans(&c) || c.buffered_image) {
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& comp = c.comp_info[i];
            const auto h = static_cast<std::uint64_t>(comp.h_samp_factor);
            const auto v = static_cast<std::uint64_t>(comp.v_samp_factor);
            const std::uint64_t across = (comp.width_in_blocks + h - 1) / h * h;
            const std::uint64_t down = (comp.height_in_blocks + v - 1) / v * v;
            need.decoder += across * down * sizeof(JBLOCK);
        }
    }
    need.decoder += kWorkingRows * c.image_width * static_cast<unsigned>(c.num_components);
    return need;
}

// Adobe writes CMYK inverted (0 is full ink); others store plain ink values.
// Turns `pixels` CMYK pixels into as many RGB ones at the same place.
void cmyk_to_rgb(std::uint8_t* p, std::size_t pixels, bool inverted) {
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned c = p[4 * i], m = p[4 * i + 1], y = p[4 * i + 2], k = p[4 * i + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[3 * i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        p[3 * i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        p[3 * i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

// Hands the rows to the sink as libjpeg makes them, a few at a time; the
// full picture is never held.  Called under run()'s setjmp: it owns nothing
// with a destructor either.
bool stream_rows(DecodeJob& job, PixelLayout layout, std::size_t row) {
    jpeg_decompress_struct& c = job.cinfo;
    if (!job.sink->start(c.output_width, c.output_height, layout)) {
        job.reason = "lignes refusées";
        return false;
    }
    const unsigned batch = std::min<unsigned>(std::max(1, c.rec_outbuf_height), kMaxBatchRows);
    job.batch.resize(row * batch);
    std::array<JSAMPROW, kMaxBatchRows> lines{};
    const unsigned count = std::min<unsigned>(batch, lines.size());
    for (unsigned i = 0; i < count; ++i) lines[i] = job.batch.data() + i * row;
    while (c.output_scanline < c.output_height) {
        const JDIMENSION got = jpeg_read_scanlines(&c, lines.data(), count);
        for (JDIMENSION i = 0; i < got; ++i) {
            if (job.cmyk) cmyk_to_rgb(lines[i], c.output_width, job.inverted_cmyk);
            job.sink->add_row(lines[i]);
        }
    }
    jpeg_finish_decompress(&c);
    return true;
}

// Runs the decode once a source is attached; false on any failure.
bool run(DecodeJob& job, std::uint32_t box) {
    if (setjmp(job.err.jump) != 0) return false;
    jpeg_decompress_struct& c = job.cinfo;
    jpeg_read_header(&c, TRUE);

    PixelLayout layout = PixelLayout::Rgb8;
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
            c.out_color_space = JCS_GRAYSCALE;
            layout = PixelLayout::Grey8;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            c.out_color_space = JCS_CMYK;
            job.cmyk = true;
            job.inverted_cmyk = c.saw_Adobe_marker;
            break;
        default:
            c.out_color_space = JCS_RGB;
            break;
    }
    // The limit holds for the full picture, whatever shrink is used.
    if (!decoded_size_allowed(c.image_width, c.image_height, layout)) {
        job.reason = decode_reason::kOverBudget;
        return false;
    }
    job.result.full_width = c.image_width;
    job.result.full_height = c.image_height;
    c.scale_num = 1;
    c.scale_denom = jpeg_shrink_for_box(c.image_width, c.image_height, box);

    // What the decode will hold in all must fit within the limit of one
    // decode, and is taken from the process's budget before libjpeg
    // allocates its coefficients and we allocate the picture.
    jpeg_calc_output_dimensions(&c);
    const JpegNeed need = decode_need(c, job.sink != nullptr);
    if (!reserve_decode_memory(*job.lease, need.picture + need.decoder)) {
        job.reason = decode_reason::kOverBudget;
        return false;
    }
    // libjpeg's own pools stay within what the picture leaves of the limit:
    // whole-picture coefficients beyond it fail the decode (libjpeg has no
    // backing store, JERR_NO_BACKING_STORE) instead of being allocated.
    c.mem->max_memory_to_use = static_cast<long>(kDecodeAllocationLimit - need.picture);

    jpeg_start_decompress(&c);
    const std::size_t row = std::size_t{c.output_width} * static_cast<unsigned>(c.output_components);
    if (job.sink != nullptr) return stream_rows(job, layout, row);
    DecodedImage& img = job.result.image;
    img.width = c.output_width;
    img.height = c.output_height;
    img.layout = layout;
    reuse_buffer(img.pixels, row * c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW line = img.pixels.data() + std::size_t{c.output_scanline} * row;
        jpeg_read_scanlines(&c, &line, 1);
    }
    jpeg_finish_decompress(&c);
    if (job.cmyk) {
        cmyk_to_rgb(img.pixels.data(), std::size_t{img.width} * img.height, job.inverted_cmyk);
        img.pixels.resize(std::size_t{img.width} * img.height * 3);
    }
    return true;
}

// Creates the decompressor; false when libjpeg fails at once.
bool create(DecodeJob& job) {
    install_errors(job.err);
    job.cinfo.err = &job.err.mgr;
    if (setjmp(job.err.jump) != 0) return false;
    jpeg_create_decompress(&job.cinfo);
    job.created = true;
    return true;
}

// Reads the markers up to the first scan only.  Called under its own setjmp.
bool read_size(DecodeJob& job) {
    if (setjmp(job.err.jump) != 0) return false;
    jpeg_read_header(&job.cinfo, TRUE);
    job.result.full_width = job.cinfo.image_width;
    job.result.full_height = job.cinfo.image_height;
    return true;
}

// Why the decode of `job` failed: a reason of ours, or libjpeg's error.
AppError failure(const DecodeJob& job) {
    if (!job.reason.empty()) return decode_error(kJpegDecoder, job.reason);
    switch (job.err.code) {
        case JERR_INPUT_EMPTY:
        case JWRN_JPEG_EOF:
            return decode_error(kJpegDecoder, decode_reason::kTruncated);
        case JERR_NO_BACKING_STORE:
            return decode_error(kJpegDecoder, decode_reason::kOverBudget);
        default:
            return decode_error(kJpegDecoder, job.err.message);
    }
}

// The decompressor over `file`, opened into the job.
Result<void> open_file(DecodeJob& job, const std::filesystem::path& file) {
    job.file = platform::fopen_read_only(file);
    if (job.file == nullptr) return decode_io_error(kJpegDecoder, errno);
    if (!create(job)) return failure(job);
    jpeg_stdio_src(&job.cinfo, job.file);
    return ok();
}

Result<JpegDecode> finish(DecodeJob& job, std::uint32_t box) {
    if (!run(job, box)) return failure(job);
    return std::move(job.result);
}

}  // namespace

unsigned jpeg_shrink_for_box(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    if (box == 0 || (width <= box && height <= box)) return 1;
    ImageSize target = fit_in_box(width, height, box);
    double shrink =
        std::min(static_cast<double>(width) / target.width, static_cast<double>(height) / target.height);
    if (shrink >= 16) return 8;
    if (shrink >= 8) return 4;
    if (shrink >= 4) return 2;
    return 1;
}

Result<JpegDecode> decode_jpeg_file(const std::filesystem::path& file, std::uint32_t box,
                                    DecodeLease& lease) {
    return decode_jpeg_file(file, box, lease, {});
}

Result<JpegDecode> decode_jpeg_file(const std::filesystem::path& file, std::uint32_t box, DecodeLease& lease,
                                    std::vector<std::uint8_t> storage) {
    DecodeJob job;
    job.lease = &lease;
    // Every byte of the picture is written by the decode: resizing a buffer
    // that is large enough already neither allocates nor clears it.
    job.result.image.pixels = std::move(storage);
    TRY(open_file(job, file));
    return finish(job, box);
}

bool decode_jpeg_rows(const std::filesystem::path& file, RowSink& sink) {
    DecodeJob job;
    job.sink = &sink;
    // The visual hash, its one caller, takes every failure alike.
    return open_file(job, file).ok() && run(job, 0);
}

std::optional<ImageSize> jpeg_file_size(const std::filesystem::path& file) {
    DecodeJob job;
    if (!open_file(job, file).ok() || !read_size(job) || job.result.full_width == 0 ||
        job.result.full_height == 0)
        return std::nullopt;
    return ImageSize{job.result.full_width, job.result.full_height};
}

Result<DecodedImage> decode_jpeg_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return decode_error(kJpegDecoder, decode_reason::kTruncated);
    DecodeJob job;
    if (!create(job)) return failure(job);
    jpeg_mem_src(&job.cinfo, bytes.data(), bytes.size());
    JpegDecode out = TRY(finish(job, 0));
    return std::move(out.image);
}

}  // namespace mirelda
