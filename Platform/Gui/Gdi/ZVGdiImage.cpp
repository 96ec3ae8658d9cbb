// Pictures: decoding by content (JPEG through libjpeg-turbo, PNG through libpng, 24- and 32-bit BMP
// and ICO of our own), encoding by file extension, module resources (res/<id>.<ext> beside the
// module), global memory blocks and streams over them, resource bitmaps and icons.
#include "ZVGdiInternal.h"

#include "MediaTarget.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

using namespace zvgdi;

namespace {

// Longest side taken in either direction, for decoding and for encoding. It keeps the int and
// 32-bit arithmetic in range: a row is at most 65536 bytes and a whole picture 16384 * 16384 * 4
// bytes, which is 1 GiB.
constexpr int kMaxSide = 16384;
// libjpeg-turbo's own bound on the scans of a progressive JPEG (its TurboJPEG scan limit): each
// scan walks the whole picture, and a few bytes make one.
constexpr int kMaxJpegScans = 500;

using DecodeClock = std::chrono::steady_clock;
// When the calling thread's decoding must have ended (ZVGui_LimitImageDecoding); max: no bound.
thread_local DecodeClock::time_point t_decodeDeadline = DecodeClock::time_point::max();

// The clock is read only when a limit is set, so unlimited decoding costs one comparison. The
// limit belongs to the thread, so the decode has to run on the thread that set it.
bool PastDecodeDeadline() {
    return t_decodeDeadline != DecodeClock::time_point::max() && DecodeClock::now() >= t_decodeDeadline;
}

// Put together byte by byte, so neither the host's byte order nor the alignment of the address
// matters; the pixel offset of a BMP, for one, sits at byte 10.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Gives c * a / 255 rounded to nearest without a division. With c = 200 and a = 128, t is 25728, t
// >> 8 is 100, and 25828 >> 8 gives 100 (exactly 100.39). The inputs must lie in 0..255; a colour
// then never comes out above its alpha, which is what premultiplied pixels require.
uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    auto mul = [a](uint32_t c) {
        const uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Image sizes the decoders accept; huge pictures claimed by tiny files are refused before any
// pixel memory is taken. Even a flat picture costs a JPEG about a byte per 8 x 8 block and a PNG
// about a bit per 8 pixels deflated a thousandfold: the minimums below stay under those.
int CheckSize(long long w, long long h, size_t fileSize, long long minBytesPerMillion) {
    // The sides are bounded first, so the products in the last test stay far from overflow.
    if (w <= 0 || h <= 0) return ZVGUI_IMAGE_CORRUPT;
    if (w > kMaxSide || h > kMaxSide) return ZVGUI_IMAGE_TOO_LARGE;
    // The minimum counts file bytes per million pixels. With 2000, a 1920 x 1080 picture needs
    // 2073600 * 2000 / 1000000 = 4147.2, so a file of 4147 bytes is refused and one of 4148
    // passes. A minimum of 0 switches the test off.
    if (static_cast<long long>(fileSize) * 1000000 < w * h * minBytesPerMillion) return ZVGUI_IMAGE_CORRUPT;
    return ZVGUI_IMAGE_OK;
}

// Records a checked size; true when the size is all that was asked for.
bool StopAtSize(Decoded* out, long long w, long long h) {
    // The size is recorded even when decoding goes on; the JPEG path sets it nowhere else.
    out->w = static_cast<int>(w);
    out->h = static_cast<int>(h);
    return out->sizeOnly;
}

// libjpeg's error manager first, so that the library's error pointer leads to the rest. Errors,
// warnings (the data is damaged, or the progression makes no sense), too many scans and the thread's
// decoding limit all end the decode through the jump.
struct JpegDecoder {
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    jpeg_decompress_struct info;
    jmp_buf jump;
    // The code to return, stored before the jump because the jump itself carries just a 1.
    int result;
};

// libjpeg requires that its error exit does not come back to it, so this leaves straight for the
// setjmp in DecodeJpeg, which releases the library's memory and returns the stored result.
[[noreturn]] void JpegStop(j_common_ptr c, int result) {
    auto* d = reinterpret_cast<JpegDecoder*>(c->err);
    d->result = result;
    longjmp(d->jump, 1);
}

void JpegError(j_common_ptr c) {
    JpegStop(c, c->err->msg_code == JERR_OUT_OF_MEMORY ? ZVGUI_IMAGE_NO_MEMORY : ZVGUI_IMAGE_CORRUPT);
}

// Level -1 is a warning; the other levels only trace.
void JpegMessage(j_common_ptr c, int level) {
    // libjpeg by itself would carry on after a warning, for example filling up a truncated
    // picture; here such a picture fails as a whole.
    if (level < 0) JpegStop(c, ZVGUI_IMAGE_CORRUPT);
}

// Called for each row of blocks while the scans are read, and for each row given out.
void JpegProgress(j_common_ptr c) {
    // The scan number starts at 1, so scan 500 still passes and the start of scan 501 ends the
    // decode. The cast holds because DecodeJpeg installs this monitor on a decompressor.
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans) JpegStop(c, ZVGUI_IMAGE_CORRUPT);
    if (PastDecodeDeadline()) JpegStop(c, ZVGUI_IMAGE_TOO_SLOW);
}

int DecodeJpeg(const uint8_t* data, size_t size, Decoded* out) {
    // Zeroed, so that destroying it is harmless even when jpeg_create_decompress itself fails and
    // jumps before the library has taken memory.
    JpegDecoder d{};
    // The error manager has to be complete before jpeg_create_decompress, which can already report
    // an error. jpeg_std_error fills in all the defaults, so our two handlers are put in after it.
    d.info.err = jpeg_std_error(&d.err);
    d.err.error_exit = &JpegError;
    d.err.emit_message = &JpegMessage;
    d.progress.progress_monitor = &JpegProgress;
    // Nothing between here and the jumps to it has a destructor.
    if (setjmp(d.jump)) {
        // Reached by longjmp from any of the callbacks. The decompressor is released here once,
        // whichever library call was interrupted.
        jpeg_destroy_decompress(&d.info);
        return d.result;
    }
    jpeg_create_decompress(&d.info);
    // Must follow the creation, which clears the structure apart from its error pointer.
    d.info.progress = &d.progress;
    // The library reads the caller's bytes in place, so they have to stay valid until the
    // decompressor is destroyed.
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    // TRUE makes a stream that holds tables but no picture an error instead of a result to be
    // checked.
    jpeg_read_header(&d.info, TRUE);
    const long long w = d.info.image_width, h = d.info.image_height;
    int result = CheckSize(w, h, size, 2000);
    if (result != ZVGUI_IMAGE_OK || StopAtSize(out, w, h)) {
        jpeg_destroy_decompress(&d.info);
        return result;
    }
    // Bytes in the order B, G, R, A read as 0xAARRGGBB on a little-endian host, the layout the
    // rest of the code uses. The library fills the fourth byte with 0xFF, so the pixels need no
    // further pass.
    d.info.out_color_space = JCS_EXT_BGRA;
    // A progressive picture's scans are all read here; its pixels are made only after them.
    jpeg_start_decompress(&d.info);
    // The row loop lets the library write w * 4 bytes at a time straight into the buffer, so any
    // other output size must be refused before it.
    if (d.info.output_width != w || d.info.output_height != h || d.info.output_components != 4) {
        jpeg_destroy_decompress(&d.info);
        return ZVGUI_IMAGE_CORRUPT;
    }
    // Caught here and not left to Decode, because the decompressor has to be destroyed on the way
    // out.
    try {
        out->px.Allocate(static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&d.info);
        return ZVGUI_IMAGE_NO_MEMORY;
    }
    while (d.info.output_scanline < d.info.output_height) {
        // The library advances output_scanline itself as rows are given out; that moves the row
        // pointer on and ends the loop.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&out->px[static_cast<size_t>(d.info.output_scanline) * w]);
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    // Every pixel is there: what may follow the last scan is not read.
    jpeg_destroy_decompress(&d.info);
    out->alpha = false;
    return ZVGUI_IMAGE_OK;
}

// The memory source and the error state of one PNG decode. The position `at` never passes `size`,
// which lets ReadPng subtract the two without wrapping.
struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    int result;
    jmp_buf jump;
};

[[noreturn]] void PngStop(png_structp png, int result) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    r->result = result;
    longjmp(r->jump, 1);
}

// Every error libpng raises counts as a damaged picture; its message is dropped. Limits and
// failures found by our own code go to PngStop with their own codes.
void PngError(png_structp png, png_const_charp) {
    PngStop(png, ZVGUI_IMAGE_CORRUPT);
}

// Unlike the JPEG path, warnings are ignored and libpng goes on with the picture.
void PngWarning(png_structp, png_const_charp) {}

void ReadPng(png_structp png, png_bytep buf, size_t len) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // libpng takes a return from this callback as a complete read, so a short one has to end the
    // decode here.
    if (r->size - r->at < len) PngStop(png, ZVGUI_IMAGE_CORRUPT);
    memcpy(buf, r->data + r->at, len);
    r->at += len;
}

// The chunks a picture needs, each checked to lie within the file: libpng would otherwise take
// memory for whatever length a chunk claims, and expand text and profiles nobody here reads.
bool PictureChunks(const uint8_t* data, size_t size, std::string* out) {
    // The signature is copied unread: the caller has already matched it and made sure of at least
    // 33 bytes.
    out->assign(reinterpret_cast<const char*>(data), 8);
    size_t pos = 8;
    // A chunk is at least 12 bytes: length, type and checksum of 4 bytes each, with the data
    // between the last two.
    while (size - pos >= 12) {
        const uint32_t len = Be32(data + pos);
        // Written as a subtraction, so a length near 4 GiB cannot wrap round and pass.
        if (len > size - pos - 12) return false;
        const char* type = reinterpret_cast<const char*>(data + pos + 4);
        // tRNS is kept because it carries the transparency of pictures without an alpha channel.
        // Gamma and colour profile chunks are dropped, so the colours come out as they are stored.
        const bool keep = !memcmp(type, "IHDR", 4) || !memcmp(type, "PLTE", 4) || !memcmp(type, "tRNS", 4) ||
                          !memcmp(type, "IDAT", 4) || !memcmp(type, "IEND", 4);
        // Copied whole, checksum included, so libpng can still verify the chunk.
        if (keep) out->append(reinterpret_cast<const char*>(data + pos), len + 12);
        pos += len + 12;
        // Anything after IEND is left out. A file that ends without an IEND chunk is refused by
        // the return below.
        if (!memcmp(type, "IEND", 4)) return true;
    }
    return false;
}

// Premultiplies a row of straight BGRA in place; whether any pixel is not opaque.
bool PremultiplyRow(uint32_t* row, int w) {
    bool alpha = false;
    for (int x = 0; x < w; ++x) {
        const uint32_t v = row[x];
        const uint32_t a = v >> 24;
        // Opaque pixels are already equal to their premultiplied form. At the other end, a pixel
        // with alpha 0 becomes 0 whatever colour it had.
        if (a == 0xFF) continue;
        alpha = true;
        row[x] = Premultiply(a, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    return alpha;
}

// Row by row through libpng, the thread's limit checked before each row of each pass: a few
// kilobytes of deflated rows can stand for seconds of work.
int DecodePngRows(PngReader* r, Decoded* out) {
    // The reader is given as libpng's error pointer here, which is how PngStop finds the jump
    // buffer and the result field.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, &PngError, &PngWarning);
    if (!png) return ZVGUI_IMAGE_NO_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ZVGUI_IMAGE_NO_MEMORY;
    }
    // Nothing between here and the jumps to it has a destructor; `out` is only resized.
    if (setjmp(r->jump)) {
        // png and info got their values before setjmp and are not assigned afterwards, so they are
        // still defined after a jump.
        png_destroy_read_struct(&png, &info, nullptr);
        return r->result;
    }
    png_set_read_fn(png, r, &ReadPng);
    // Applies our limit to the header as libpng itself parses it, in addition to the check the
    // caller made on the raw bytes.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    // tRNS has to stand before the pixel data, so png_read_info has already seen it. The expansion
    // below turns it into an alpha channel, which is why it counts as alpha here.
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Together these settings bring every PNG colour type to four bytes per pixel, B, G, R, A:
    // palettes and low bit depths are expanded, 16-bit samples cut to 8, grey is tripled and
    // missing alpha is filled with 0xFF. A white pixel of a 1-bit grey picture becomes 0xFFFFFFFF.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Gives 7 for an interlaced picture and 1 otherwise. It must be asked before
    // png_read_update_info, which fixes the row layout.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms that the settings above gave four bytes per pixel; png_read_row writes this many
    // bytes into each row of the buffer.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) PngStop(png, ZVGUI_IMAGE_CORRUPT);
    // The size was checked by the caller before this memory is asked for.
    bool allocated = true;
    try {
        out->px.Allocate(static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    // The jump is made outside the catch block, so the exception has been dealt with and released
    // before the stack is left.
    if (!allocated) PngStop(png, ZVGUI_IMAGE_NO_MEMORY);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            if (PastDecodeDeadline()) PngStop(png, ZVGUI_IMAGE_TOO_SLOW);
            // For an interlaced picture each pass adds its own pixels to the same rows and leaves
            // the others alone, so the buffer is complete only after the last pass.
            png_read_row(png, reinterpret_cast<png_bytep>(&out->px[static_cast<size_t>(y) * w]), nullptr);
        }
    }
    // No libpng call follows, so from here on a passed limit is returned directly and not jumped
    // out with.
    png_destroy_read_struct(&png, &info, nullptr);
    out->w = static_cast<int>(w);
    out->h = static_cast<int>(h);
    out->alpha = false;
    // A pass of its own after all the rows are complete: premultiplying between interlace passes
    // would multiply earlier pixels again. The flag ends up true only if some pixel is not opaque,
    // so an alpha channel full of 0xFF reports an opaque picture.
    if (alpha) {
        for (png_uint_32 y = 0; y < h; ++y) {
            if (PastDecodeDeadline()) return ZVGUI_IMAGE_TOO_SLOW;
            // The call stands to the left of || on purpose. The other way round, rows after the
            // first translucent one would be skipped and stay straight.
            out->alpha = PremultiplyRow(&out->px[static_cast<size_t>(y) * w], static_cast<int>(w)) || out->alpha;
        }
    }
    return ZVGUI_IMAGE_OK;
}

int DecodePng(const uint8_t* data, size_t size, Decoded* out) {
    // Signature, then the IHDR chunk: its size check comes before any allocation.
    if (size < 33 || memcmp(data + 12, "IHDR", 4) != 0) return ZVGUI_IMAGE_CORRUPT;
    // Width and height are at bytes 16 and 20, after the signature, the chunk length and the type.
    // They are passed on as unsigned values, so a huge one is reported as too large and not as
    // negative. The minimum of 100 asks 100 bytes of a 1000 x 1000 picture.
    const int sizeCheck = CheckSize(Be32(data + 16), Be32(data + 20), size, 100);
    if (sizeCheck != ZVGUI_IMAGE_OK) return sizeCheck;
    if (StopAtSize(out, Be32(data + 16), Be32(data + 20))) return ZVGUI_IMAGE_OK;
    std::string chunks;
    if (!PictureChunks(data, size, &chunks)) return ZVGUI_IMAGE_CORRUPT;
    // The reader points into `chunks`, which therefore has to live until the rows are decoded.
    PngReader r{reinterpret_cast<const uint8_t*>(chunks.data()), chunks.size(), 0, ZVGUI_IMAGE_CORRUPT, {}};
    return DecodePngRows(&r, out);
}

// One colour channel's place in a 32-bit pixel. A mask of 0 is valid here and means the channel is
// absent; the caller decides whether that is allowed.
struct Mask {
    uint32_t mask = 0;
    int shift = 0;
    bool ok = true;
};

Mask ReadMask(uint32_t m) {
    Mask k;
    k.mask = m;
    if (!m) return k;
    while (!((m >> k.shift) & 1)) ++k.shift;
    // 0x00FF0000 gives shift 16 and 0xFF, which passes. 0x0000F800 gives shift 11 and 0x1F, a
    // 5-bit channel, which does not. The pixel loop relies on this: it moves channels without
    // scaling them.
    k.ok = (m >> k.shift) == 0xFF;  // 8 contiguous bits
    return k;
}

// A DIB (BITMAPINFOHEADER and the pixels after it). `bits` is where the pixel rows start;
// heightOverride is the icon case (the header holds twice the height, mask rows follow).
int DecodeDib(const uint8_t* dib, size_t dibSize, const uint8_t* fileStart, size_t fileSize,
              size_t bitsOffset, bool icon, Decoded* out) {
    // The fixed header fields read below all lie in these first 40 bytes.
    if (dibSize < 40) return ZVGUI_IMAGE_CORRUPT;
    const uint32_t headerSize = Le32(dib);
    if (headerSize < 40 || headerSize > dibSize) return ZVGUI_IMAGE_CORRUPT;
    const int32_t w = static_cast<int32_t>(Le32(dib + 4));
    int32_t hRaw = static_cast<int32_t>(Le32(dib + 8));
    const uint16_t bpp = Le16(dib + 14);
    const uint32_t compression = Le32(dib + 16);
    // A picture 32 rows high states 64 in an icon: 32 colour rows and 32 mask rows.
    if (icon) hRaw /= 2;
    if (hRaw == INT32_MIN) return ZVGUI_IMAGE_CORRUPT;
    // A positive height means that the last row of the picture is stored first; a negative one
    // means top-down.
    const bool bottomUp = hRaw > 0;
    const long long h = hRaw < 0 ? -static_cast<long long>(hRaw) : hRaw;
    if (bpp != 24 && bpp != 32) return ZVGUI_IMAGE_UNKNOWN_FORMAT;
    if (!(compression == BI_RGB || (compression == BI_BITFIELDS && bpp == 32)))
        return ZVGUI_IMAGE_UNKNOWN_FORMAT;
    // Also refuses zero and negative sides, so it has to come before the casts to size_t below. No
    // minimum is needed: the rows are uncompressed, and their exact length is compared with the
    // file further down.
    const int sizeCheck = CheckSize(w, h, fileSize, 0);
    if (sizeCheck != ZVGUI_IMAGE_OK) return sizeCheck;
    if (StopAtSize(out, w, h)) return ZVGUI_IMAGE_OK;
    // The layout of an uncompressed 32-bit pixel without masks of its own. The alpha mask starts
    // as 0, which makes the pixel loop take the fourth byte as possible alpha.
    Mask r = ReadMask(0x00FF0000u), g = ReadMask(0x0000FF00u), b = ReadMask(0x000000FFu), a = ReadMask(0);
    if (compression == BI_BITFIELDS) {
        // The masks follow a 40-byte header, or sit inside a larger one at the same place.
        if (dibSize < 52) return ZVGUI_IMAGE_CORRUPT;
        r = ReadMask(Le32(dib + 40));
        g = ReadMask(Le32(dib + 44));
        b = ReadMask(Le32(dib + 48));
        // An alpha mask exists only in headers of 56 bytes or more; after a shorter header those
        // bytes may already belong to the pixels.
        if (headerSize >= 56 && dibSize >= 56) a = ReadMask(Le32(dib + 52));
        if (!r.ok || !g.ok || !b.ok || !a.ok || !r.mask || !g.mask || !b.mask)
            return ZVGUI_IMAGE_UNKNOWN_FORMAT;
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes, and (120 + 31) /
    // 32 * 4 gives 16.
    const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    // The mask has one bit per pixel with the same padding: 48 pixels take 6 bytes, stored as 8.
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const size_t need = stride * static_cast<size_t>(h) + (icon ? maskStride * static_cast<size_t>(h) : 0);
    if (bitsOffset > fileSize || fileSize - bitsOffset < stride * static_cast<size_t>(h))
        return ZVGUI_IMAGE_CORRUPT;
    // The mask rows are optional: an icon whose data ends after the colour rows is still decoded,
    // without the mask.
    const bool haveMask = icon && fileSize - bitsOffset >= need;
    const uint8_t* bits = fileStart + bitsOffset;
    out->w = w;
    out->h = static_cast<int>(h);
    // Memory is taken only once the file is known to hold all the colour rows. A failure here goes
    // up to Decode as bad_alloc; nothing needs releasing on the way.
    out->px.Allocate(w, static_cast<int>(h));
    bool anyAlpha = false;
    for (long long y = 0; y < h; ++y) {
        if (PastDecodeDeadline()) return ZVGUI_IMAGE_TOO_SLOW;
        // Turns the rows top-down: with h = 3 and bottom-up storage, output row 0 reads stored row
        // 2.
        const uint8_t* row = bits + stride * static_cast<size_t>(bottomUp ? h - 1 - y : y);
        uint32_t* o = &out->px[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            if (bpp == 24) {
                o[x] = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) |
                       row[x * 3];
            } else {
                const uint32_t v = Le32(row + x * 4);
                const uint32_t av = a.mask ? (v & a.mask) >> a.shift : (v >> 24);
                // Alpha that is zero in all pixels cannot be told from unused bytes until the
                // whole picture has been read, so premultiplying waits for a second pass.
                anyAlpha = anyAlpha || av != 0;
                o[x] = (av << 24) | (((v & r.mask) >> r.shift) << 16) | (((v & g.mask) >> g.shift) << 8) |
                       ((v & b.mask) >> b.shift);
            }
        }
    }
    // A 32-bit picture whose fourth bytes are all zero is opaque; otherwise they are straight alpha.
    const bool useAlpha = bpp == 32 && (anyAlpha || (compression == BI_BITFIELDS && a.mask && icon));
    bool alpha = false;
    for (long long y = 0; y < h; ++y) {
        if (PastDecodeDeadline()) return ZVGUI_IMAGE_TOO_SLOW;
        uint32_t* o = &out->px[static_cast<size_t>(y) * w];
        if (!useAlpha) {
            for (int x = 0; x < w; ++x) o[x] |= 0xFF000000u;
        } else {
            // As in the PNG path, the call comes first so that no row is left out once alpha is
            // known to be true.
            alpha = PremultiplyRow(o, w) || alpha;
        }
    }
    // The mask counts only when the colours bring no alpha of their own; real alpha already
    // describes the edges, and more finely.
    if (haveMask && !useAlpha) {
        const uint8_t* maskBits = bits + stride * static_cast<size_t>(h);
        for (long long y = 0; y < h; ++y) {
            if (PastDecodeDeadline()) return ZVGUI_IMAGE_TOO_SLOW;
            const uint8_t* row = maskBits + maskStride * static_cast<size_t>(bottomUp ? h - 1 - y : y);
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is byte 1, bit 0x80 >> 2 = 0x20. A
                // set bit means transparent, whatever colour is stored there.
                if (row[x / 8] & (0x80 >> (x % 8))) {
                    out->px[static_cast<size_t>(y) * w + x] = 0;
                    alpha = true;
                }
            }
        }
    }
    out->alpha = alpha;
    return ZVGUI_IMAGE_OK;
}

int DecodeBmp(const uint8_t* data, size_t size, Decoded* out) {
    if (size < 14 + 40) return ZVGUI_IMAGE_CORRUPT;
    // The pixel offset counts from the start of the file and not from the DIB, which is why
    // DecodeDib gets both ranges.
    const uint32_t off = Le32(data + 10);
    return DecodeDib(data + 14, size - 14, data, size, off, false, out);
}

int DecodeIco(const uint8_t* data, size_t size, Decoded* out) {
    if (size < 6) return ZVGUI_IMAGE_CORRUPT;
    const int count = Le16(data + 4);
    // A 6-byte header is followed by 16 bytes per entry; the whole table must be present before
    // entries are compared.
    if (count <= 0 || size < 6 + static_cast<size_t>(count) * 16) return ZVGUI_IMAGE_CORRUPT;
    // The largest picture of the set.
    int best = -1;
    long long bestArea = -1;
    for (int i = 0; i < count; ++i) {
        // A side stored as 0 means 256. The score puts area first and colour depth second: 32 x 32
        // at 32 bits scores 65568 and beats the same size at 24 bits with 65560, while 48 x 48 at
        // 8 bits scores 147464 and beats both. On a tie the earlier entry stays.
        const uint8_t* e = data + 6 + i * 16;
        const long long area =
            (e[0] ? e[0] : 256) * static_cast<long long>(e[1] ? e[1] : 256) * 64 + Le16(e + 6);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    const uint8_t* e = data + 6 + best * 16;
    const uint32_t len = Le32(e + 8), off = Le32(e + 12);
    // The picture must lie inside the file, and the 8 bytes cover the signature or header size
    // read next.
    if (off > size || len > size - off || len < 8) return ZVGUI_IMAGE_CORRUPT;
    const uint8_t* img = data + off;
    // An entry holds either a complete PNG file or a DIB without a file header. For the DIB the
    // header's first field, its own size, serves as the offset of the pixel rows.
    if (memcmp(img, "\x89PNG", 4) == 0) return DecodePng(img, len, out);
    return DecodeDib(img, len, img, len, Le32(img), true, out);
}

// Straight (not premultiplied) colour of a pixel.
void Unpremultiply(uint32_t v, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
    const COLORREF c = ToColorref(v);
    *r = GetRValue(c);
    *g = GetGValue(c);
    *b = GetBValue(c);
    *a = static_cast<uint8_t>(v >> 24);
}

// Written beside the path under a temporary name that takes the path's name once complete: a file
// there (also the picture's own source) stays as it was until then, and after any failure. A path
// that names no regular file the caller may write (a folder, a FIFO, a write-protected file) is
// refused.
bool WriteAll(const std::string& path, const std::string& bytes) {
    media::TargetFile target;
    if (!target.Begin(path.c_str())) return false;
    FILE* f = fopen(target.Path().c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition, so the file is closed in every case, and its result
    // counts because it writes out what is still buffered. Commit is reached only when both
    // writing and closing succeeded.
    return fclose(f) == 0 && ok && target.Commit();
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// Lower-cased, without the dot. "Pic.JPG" gives "jpg"; "v1.2/pic" gives an empty string, because
// the last dot belongs to a folder.
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// cairo hands over the file in pieces, possibly many, so each is appended to the string passed as
// closure.
cairo_status_t WritePng(void* closure, const unsigned char* data, unsigned int len) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace zvgdi {

// The block comes from malloc, and after Release it is freed by ZVGui_FreeImage, so new and delete
// must not be mixed in.
void PixelBuffer::Free::operator()(uint32_t* p) const {
    free(p);
}

void PixelBuffer::Allocate(int w, int h) {
    // Old memory goes first, so two pictures are never held at once, and a failed allocation
    // leaves the buffer empty.
    own_.reset();
    surface_.reset();
    p_ = nullptr;
    n_ = 0;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (intoSurface) {
        // A surface's memory comes zeroed from the system (calloc): no pass over it here.
        auto s = std::make_shared<Surface>(w, h);
        // The decoders index the pixels as one run, y * w + x, so a surface with padded rows or
        // another size cannot be used and counts as out of memory.
        if (s->w != w || s->h != h || s->Stride() != w * 4) throw std::bad_alloc();
        surface_ = std::move(s);
        p_ = surface_->Data();
    } else {
        // This memory is not cleared: a decoder that succeeds has to have written all the pixels.
        own_.reset(static_cast<uint32_t*>(malloc(n * 4)));
        if (!own_) throw std::bad_alloc();
        p_ = own_.get();
    }
    n_ = n;
}

// Passes the malloc block to the caller, who must free it. Pixels that were decoded into a surface
// are not handed out this way: the result is then null and the surface reference is dropped.
uint32_t* PixelBuffer::Release() {
    uint32_t* p = own_.release();
    surface_.reset();
    p_ = nullptr;
    n_ = 0;
    return p;
}

int Decode(const uint8_t* data, size_t size, Decoded* out) {
    // These two flags are the caller's request, not results, so they are carried across the reset
    // of the structure.
    const bool sizeOnly = out->sizeOnly;
    const bool intoSurface = out->px.intoSurface;
    *out = Decoded{};
    out->sizeOnly = sizeOnly;
    out->px.intoSurface = intoSurface;
    if (!data || size < 4) return ZVGUI_IMAGE_UNKNOWN_FORMAT;
    if (!sizeOnly && PastDecodeDeadline()) return ZVGUI_IMAGE_TOO_SLOW;
    int r = ZVGUI_IMAGE_UNKNOWN_FORMAT;
    try {
        // The first bytes choose the decoder; file names and extensions play no part. Data that
        // matches none of the four keeps the unknown-format result.
        if (data[0] == 0xFF && data[1] == 0xD8) {
            r = DecodeJpeg(data, size, out);
        } else if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
            r = DecodePng(data, size, out);
        } else if (data[0] == 'B' && data[1] == 'M') {
            r = DecodeBmp(data, size, out);
        } else if (data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0) {
            r = DecodeIco(data, size, out);
        }
    } catch (const std::bad_alloc&) {
        r = ZVGUI_IMAGE_NO_MEMORY;
    }
    // A decode that failed half way leaves neither pixels nor a size behind.
    if (r != ZVGUI_IMAGE_OK) *out = Decoded{};
    return r;
}

int DecodeFile(const std::string& path, Decoded* out) {
    // One open, without waiting (a FIFO would wait for a writer), of a plain file no larger than the
    // largest picture could need; what is read is what was checked.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ZVGUI_IMAGE_IO;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ZVGUI_IMAGE_IO;
    }
    // The raw size of the largest picture, 1 GiB, plus 1 MiB for headers: 1074790400 bytes.
    constexpr uint64_t kMaxFileBytes = uint64_t{kMaxSide} * kMaxSide * 4 + (1u << 20);
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        close(fd);
        zvgui::Log("picture %s not loaded: %lld bytes", path.c_str(), static_cast<long long>(st.st_size));
        return ZVGUI_IMAGE_TOO_LARGE;
    }
    // Read in chunks, the thread's limit checked as it goes; memory grows with what was read, not
    // with the size the file claims.
    const bool sizeOnly = out->sizeOnly;
    std::string bytes;
    char buf[65536];
    try {
        // At most 4 MiB is reserved ahead; a larger file makes the string grow as its bytes really
        // arrive.
        bytes.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), 4u << 20));
        const size_t size = static_cast<size_t>(st.st_size);
        while (bytes.size() < size) {
            if (!sizeOnly && PastDecodeDeadline()) {
                close(fd);
                zvgui::Log("picture %s not loaded: read past the limit", path.c_str());
                return ZVGUI_IMAGE_TOO_SLOW;
            }
            // Never asks for more than the size found by fstat, so a file that grows meanwhile
            // does not prolong the loop.
            const ssize_t n = read(fd, buf, std::min(sizeof(buf), size - bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            // A file that turned out shorter, or a read error, ends the loop; the decoder then
            // judges the bytes that were read.
            if (n <= 0) break;
            bytes.append(buf, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        close(fd);
        return ZVGUI_IMAGE_NO_MEMORY;
    }
    close(fd);
    const int r = Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    if (r != ZVGUI_IMAGE_OK) zvgui::Log("picture %s not loaded (%d)", path.c_str(), r);
    return r;
}

std::shared_ptr<Surface> SurfaceFromDecoded(Decoded& d) {
    // Pixels decoded into a surface are handed on by sharing that surface; only a plain block is
    // copied, row by row, below.
    if (auto decodedInto = d.px.surface()) {
        // The pixels were written behind cairo's back, so it has to be told before it uses the
        // surface.
        cairo_surface_mark_dirty(decodedInto->img);
        if (!d.alpha) decodedInto->opaque = RECT{0, 0, d.w, d.h};
        return decodedInto;
    }
    auto s = std::make_shared<Surface>(d.w, d.h);
    // A width that differs from the one asked for marks a surface that could not be made; callers
    // get null.
    if (s->w != d.w) return nullptr;
    for (int y = 0; y < d.h; ++y)
        memcpy(s->Row(y), &d.px[static_cast<size_t>(y) * d.w], static_cast<size_t>(d.w) * 4);
    cairo_surface_mark_dirty(s->img);
    if (!d.alpha) s->opaque = RECT{0, 0, d.w, d.h};
    return s;
}

std::string ResourcePath(HINSTANCE module, LPCWSTR name, const std::vector<std::string>& exts) {
    if (!name) return "";
    std::string id;
    // A numeric resource name is a small number stored in the pointer itself, so 101 leads to
    // "101" and the pointer must not be read as text.
    if (IS_INTRESOURCE(name)) {
        id = std::to_string(reinterpret_cast<uintptr_t>(name));
    } else {
        id = ZVWideToUtf8(name);
        // Keeps the lookup inside the res folder: a name with a slash or ".." could lead out of
        // it.
        if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return "";
    }
    const std::string folder = module ? ZVGetModuleFolder(module) : ZVGetExecutableFolder();
    if (folder.empty()) return "";
    // The order of the extensions is the order of preference; the first regular file wins.
    for (const std::string& ext : exts) {
        const std::string path = folder + "/res/" + id + "." + ext;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return "";
}

}  // namespace zvgdi

// Global memory: the handle is the block's address (so GMEM_FIXED callers may use it directly),
// with its size in a header before it.
namespace {

// The blocks GlobalAlloc has given out and GlobalFree has not yet taken back. The other Global
// functions ask this set before they touch the header in front of a handle.
struct Globals {
    std::mutex m;
    std::set<void*> live;
};
Globals& G() {
    // Never deleted, so calls made while the process shuts down still find it.
    static auto* g = new Globals;
    return *g;
}

struct ResourceEntry {
    std::string bytes;
};
std::mutex g_resLock;
// Keyed by file path; the caller holds g_resLock. The entries are separate heap objects, so their
// addresses, which serve as resource handles, stay put while the map grows.
std::map<std::string, std::unique_ptr<ResourceEntry>>& Resources() {
    static auto* m = new std::map<std::string, std::unique_ptr<ResourceEntry>>;
    return *m;
}

// A stream over its own copy of the bytes: writes change and enlarge the copy, not the memory
// block it was made from. The block's handle is kept solely to free it with the last reference.
class MemoryStream final : public IStream {
public:
    MemoryStream(std::string bytes, HGLOBAL owned) : bytes_(std::move(bytes)), owned_(owned) {}
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override {
        const long left = --refs_;
        if (left == 0) {
            if (owned_) GlobalFree(owned_);
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        // Seek may leave the position beyond the end; the test then gives 0 bytes instead of a
        // wrapped difference.
        const size_t n = std::min<size_t>(cb, pos_ < bytes_.size() ? bytes_.size() - pos_ : 0);
        if (n) memcpy(pv, bytes_.data() + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        // Writing past the end enlarges the data, and resize fills any gap with zeros: 10 bytes,
        // position 20 and 4 bytes written give 24 bytes, of which 10 to 19 are zero.
        if (pos_ + cb > bytes_.size()) bytes_.resize(pos_ + cb);
        memcpy(bytes_.data() + pos_, pv, cb);
        pos_ += cb;
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* at) override {
        const long long base = origin == 0   ? 0
                               : origin == 1 ? static_cast<long long>(pos_)
                                             : static_cast<long long>(bytes_.size());
        const long long next = base + move;
        // An unknown origin was measured from the end above but is refused here, before the
        // position changes. Positions past the end are allowed.
        if (next < 0 || origin > 2) return E_INVALIDARG;
        pos_ = static_cast<size_t>(next);
        if (at) *at = pos_;
        return S_OK;
    }

private:
    // Private, so the object can end only through Release and cannot be placed on the stack.
    ~MemoryStream() override = default;
    std::string bytes_;
    size_t pos_ = 0;
    // The creator holds the first reference, so CreateStreamOnHGlobal returns the stream without
    // an AddRef.
    long refs_ = 1;
    HGLOBAL owned_;
};

HICON AddIcon(std::shared_ptr<Surface> s) {
    auto icon = std::make_shared<IconObj>();
    icon->image = std::move(s);
    return static_cast<HICON>(AddObject(icon));
}

std::shared_ptr<Surface> Scaled(const std::shared_ptr<Surface>& s, int w, int h) {
    // A zero or negative side means "keep the picture's own size", even if the other side is
    // given. The same surface is then returned, shared and not copied.
    if (!s || w <= 0 || h <= 0 || (w == s->w && h == s->h)) return s;
    auto out = std::make_shared<Surface>(w, h);
    cairo_t* cr = cairo_create(out->img);
    // Scaling happens before the source is set, so the picture is laid out in its own pixels: 64
    // to 32 gives a factor of 0.5.
    cairo_scale(cr, static_cast<double>(w) / s->w, static_cast<double>(h) / s->h);
    cairo_set_source_surface(cr, s->img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out->img);
    return out;
}

// Icon 101 at 32 x 32 gives "<module>|icon|32x32|#101". The # keeps the number 101 apart from a
// resource named "101".
std::wstring ResourceKey(HINSTANCE module, LPCWSTR name, const wchar_t* kind, int cx, int cy) {
    std::wstring key = std::to_wstring(reinterpret_cast<uintptr_t>(module)) + L"|" + kind + L"|" +
                       std::to_wstring(cx) + L"x" + std::to_wstring(cy) + L"|";
    key +=
        IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name)) : std::wstring(name);
    return key;
}

std::mutex g_sharedLock;
std::map<std::wstring, HANDLE>& SharedImages() {
    static auto* m = new std::map<std::wstring, HANDLE>;
    return *m;
}

}  // namespace

extern "C" {

}  // extern "C"

namespace {

// The pixel block passes to the caller, to be freed with ZVGui_FreeImage. When no pixels are asked
// for, the block stays with `d` and goes with it.
int HandOut(Decoded& d, int* width, int* height, BOOL* hasAlpha, DWORD** pixels) {
    if (width) *width = d.w;
    if (height) *height = d.h;
    if (hasAlpha) *hasAlpha = d.alpha ? TRUE : FALSE;
    // The decoder's block itself: a picture is not copied once more on its way out.
    if (pixels) *pixels = reinterpret_cast<DWORD*>(d.px.Release());
    return ZVGUI_IMAGE_OK;
}

// A decoded picture as a 32-bit top-down DIB section: the surface it was decoded into. The thread's
// limit is looked at once more, as the decode's last step.
int HandOutBitmap(int r, Decoded& d, int* width, int* height, BOOL* hasAlpha, HBITMAP* bitmap, void** bits) {
    if (r == ZVGUI_IMAGE_OK && PastDecodeDeadline()) r = ZVGUI_IMAGE_TOO_SLOW;
    if (r != ZVGUI_IMAGE_OK) return r;
    auto s = SurfaceFromDecoded(d);
    if (!s) return ZVGUI_IMAGE_NO_MEMORY;
    auto b = std::make_shared<BitmapObj>();
    // The bitmap shares the surface with the decoded picture, so the pixels live on after `d` is
    // gone.
    b->surface = s;
    b->bpp = 32;
    b->dib = true;
    HGDIOBJ made = AddObject(b);
    // The outputs are written only after this point; a failure leaves the sizes untouched and the
    // handle null as the callers set it.
    if (!made) return ZVGUI_IMAGE_NO_MEMORY;
    if (width) *width = d.w;
    if (height) *height = d.h;
    if (hasAlpha) *hasAlpha = d.alpha ? TRUE : FALSE;
    // Points into the bitmap's own surface, so it is valid as long as that surface lives and must
    // not be freed by the caller.
    if (bits) *bits = s->Data();
    *bitmap = static_cast<HBITMAP>(made);
    return ZVGUI_IMAGE_OK;
}

}  // namespace

extern "C" {

int ZVGui_DecodeImage(const void* data, size_t size, int* width, int* height, BOOL* hasAlpha,
                      DWORD** pixels) {
    if (pixels) *pixels = nullptr;
    Decoded d;
    const int r = Decode(static_cast<const uint8_t*>(data), size, &d);
    return r == ZVGUI_IMAGE_OK ? HandOut(d, width, height, hasAlpha, pixels) : r;
}

int ZVGui_DecodeImageFile(const char* path, int* width, int* height, BOOL* hasAlpha, DWORD** pixels) {
    if (pixels) *pixels = nullptr;
    if (!path) return ZVGUI_IMAGE_IO;
    Decoded d;
    const int r = DecodeFile(path, &d);
    return r == ZVGUI_IMAGE_OK ? HandOut(d, width, height, hasAlpha, pixels) : r;
}

int ZVGui_DecodeImageBitmap(const void* data, size_t size, int* width, int* height, BOOL* hasAlpha,
                            HBITMAP* bitmap, void** bits) try {
    // The bitmap is the one required output; the others may be null.
    if (!bitmap) return ZVGUI_IMAGE_CORRUPT;
    *bitmap = nullptr;
    if (bits) *bits = nullptr;
    EnsureHooks();
    Decoded d;
    // Has to be set before decoding: it makes Allocate place the pixels in a surface that the
    // bitmap can then take over without a copy.
    d.px.intoSurface = true;
    const int r = Decode(static_cast<const uint8_t*>(data), size, &d);
    return HandOutBitmap(r, d, width, height, hasAlpha, bitmap, bits);
} catch (const std::bad_alloc&) {
    return ZVGUI_IMAGE_NO_MEMORY;
}

int ZVGui_DecodeImageFileBitmap(const char* path, int* width, int* height, BOOL* hasAlpha, HBITMAP* bitmap,
                                void** bits) try {
    if (!bitmap) return ZVGUI_IMAGE_CORRUPT;
    *bitmap = nullptr;
    if (bits) *bits = nullptr;
    if (!path) return ZVGUI_IMAGE_IO;
    EnsureHooks();
    Decoded d;
    d.px.intoSurface = true;
    const int r = DecodeFile(path, &d);
    return HandOutBitmap(r, d, width, height, hasAlpha, bitmap, bits);
} catch (const std::bad_alloc&) {
    return ZVGUI_IMAGE_NO_MEMORY;
}

void ZVGui_LimitImageDecoding(DWORD ms) {
    // The limit is a point in time, so it covers all decodes the thread makes until it is changed,
    // not each one separately. 0 removes it.
    t_decodeDeadline = ms ? DecodeClock::now() + std::chrono::milliseconds(ms) : DecodeClock::time_point::max();
}

BOOL ZVGui_ImageDecodingLeft(DWORD* msLeft) {
    if (t_decodeDeadline == DecodeClock::time_point::max()) return FALSE;
    if (msLeft) {
        // Rounded up, so 0.4 ms left is reported as 1 and a 0 means that the limit has been
        // reached. A limit already passed would give a negative number, which is clamped to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t_decodeDeadline - DecodeClock::now()).count();
        *msLeft = static_cast<DWORD>(std::clamp<long long>(left, 0, 0xFFFFFFFFll));
    }
    return TRUE;
}

int ZVGui_ImageSize(const void* data, size_t size, int* width, int* height) {
    Decoded d;
    // Decoding stops once the header has been read and checked, before pixel memory is taken.
    // Success therefore says nothing about the pixel data that follows.
    d.sizeOnly = true;
    const int r = Decode(static_cast<const uint8_t*>(data), size, &d);
    if (r != ZVGUI_IMAGE_OK) return r;
    if (width) *width = d.w;
    if (height) *height = d.h;
    return ZVGUI_IMAGE_OK;
}

void ZVGui_FreeImage(DWORD* pixels) {
    free(pixels);
}

int ZVGui_EncodeImageFile(const char* path, const DWORD* pixels, int w, int h, int stride, BOOL keepAlpha,
                          int quality) try {
    // The stride is in bytes and must hold a whole row, which also rules out negative strides: the
    // rows are given top-down. The size bound keeps the byte counts below within 32 bits.
    if (!path || !pixels || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || stride < w * 4)
        return ZVGUI_IMAGE_CORRUPT;
    const std::string ext = Extension(path);
    auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                 static_cast<size_t>(y) * stride);
    };
    std::string bytes;
    if (ext == "png") {
        cairo_surface_t* s =
            cairo_image_surface_create(keepAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return ZVGUI_IMAGE_NO_MEMORY;
        }
        // Copied by rows because the caller's stride and cairo's may differ.
        for (int y = 0; y < h; ++y)
            memcpy(
                cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s),
                row(y), static_cast<size_t>(w) * 4);
        // Without alpha the colours show as they would over black.
        cairo_surface_mark_dirty(s);
        const cairo_status_t st = cairo_surface_write_to_png_stream(s, &WritePng, &bytes);
        cairo_surface_destroy(s);
        if (st != CAIRO_STATUS_SUCCESS) return ZVGUI_IMAGE_IO;
    } else if (ext == "bmp" || ext == "dib") {
        const int bpp = keepAlpha ? 32 : 24;
        // Same padding rule as in DecodeDib: 3 pixels of 24 bits are 9 bytes, stored as 12.
        const uint32_t rowBytes = static_cast<uint32_t>(((w * bpp + 31) / 32) * 4);
        const uint32_t imageSize = rowBytes * static_cast<uint32_t>(h);
        // 54 is the 14-byte file header plus the 40-byte info header; the same number is written
        // below as the offset of the pixels.
        bytes.reserve(54 + imageSize);
        bytes += "BM";
        Put32(bytes, 54 + imageSize);
        Put32(bytes, 0);
        Put32(bytes, 54);
        Put32(bytes, 40);
        Put32(bytes, static_cast<uint32_t>(w));
        Put32(bytes, static_cast<uint32_t>(h));
        Put16(bytes, 1);
        Put16(bytes, static_cast<uint16_t>(bpp));
        Put32(bytes, BI_RGB);
        Put32(bytes, imageSize);
        // Horizontal and vertical resolution in pixels per metre; 3780 is about 96 per inch.
        Put32(bytes, 3780);
        Put32(bytes, 3780);
        Put32(bytes, 0);
        Put32(bytes, 0);
        // Zeroed once and reused: the loop overwrites just the pixel bytes, so the padding at the
        // end of the row stays zero.
        std::string line(rowBytes, '\0');
        // The height was written as a positive number, which in a BMP means that the bottom row
        // comes first.
        for (int y = h - 1; y >= 0; --y) {
            const uint32_t* in = row(y);
            for (int x = 0; x < w; ++x) {
                uint8_t r, g, b, a;
                // The input is premultiplied while a BMP holds straight colours. With 24 bits the
                // alpha is then dropped, so translucent pixels show their full colour.
                Unpremultiply(in[x], &r, &g, &b, &a);
                char* o = &line[static_cast<size_t>(x) * (bpp / 8)];
                o[0] = static_cast<char>(b);
                o[1] = static_cast<char>(g);
                o[2] = static_cast<char>(r);
                if (bpp == 32) o[3] = static_cast<char>(a);
            }
            bytes += line;
        }
    } else if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y) {
            const uint32_t* in = row(y);
            for (int x = 0; x < w; ++x) {
                uint8_t r, g, b, a;
                Unpremultiply(in[x], &r, &g, &b, &a);
                uint8_t* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                o[0] = r;
                o[1] = g;
                o[2] = b;
            }
        }
        tjhandle t = tjInitCompress();
        if (!t) return ZVGUI_IMAGE_NO_MEMORY;
        unsigned char* jpeg = nullptr;
        unsigned long jpegSize = 0;
        // The library allocates the output because jpeg is null here, so it has to be released
        // with tjFree. Quality is brought into 1..100, the range the library takes; a 0 becomes 1.
        const int rc = tjCompress2(t, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420,
                                   std::clamp(quality, 1, 100), 0);
        if (rc == 0) bytes.assign(reinterpret_cast<const char*>(jpeg), jpegSize);
        tjFree(jpeg);
        tjDestroy(t);
        if (rc != 0) return ZVGUI_IMAGE_CORRUPT;
    } else {
        zvgui::Log("cannot save %s: unknown picture type", path);
        return ZVGUI_IMAGE_UNKNOWN_FORMAT;
    }
    // The whole file was encoded in memory first, so an encoder that fails never touches the
    // target path.
    if (!WriteAll(path, bytes)) {
        zvgui::Log("cannot write %s", path);
        return ZVGUI_IMAGE_IO;
    }
    return ZVGUI_IMAGE_OK;
} catch (const std::bad_alloc&) {
    // No exception crosses the export.
    return ZVGUI_IMAGE_NO_MEMORY;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // Two size fields precede the block though one is used: with 8-byte sizes the handle is 16
    // bytes into the allocation and keeps malloc's alignment.
    auto* block = static_cast<uint8_t*>(malloc(sizeof(SIZE_T) * 2 + bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(block, &bytes, sizeof(SIZE_T));
    void* h = block + sizeof(SIZE_T) * 2;
    if (flags & GMEM_ZEROINIT) memset(h, 0, bytes);
    std::lock_guard<std::mutex> lock(G().m);
    G().live.insert(h);
    return h;
}

LPVOID GlobalLock(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(G().m);
    // The handle is the address itself, so locking just confirms that the block is still live;
    // null comes back for a freed or foreign handle.
    return G().live.count(h) ? h : nullptr;
}

BOOL GlobalUnlock(HGLOBAL) {
    return FALSE;  // no lock count is kept: always "now unlocked"
}

SIZE_T GlobalSize(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(G().m);
    // The set must be asked first: the header in front of an address we did not hand out cannot be
    // read. The lock stays held so that the block is not freed during the read.
    if (!G().live.count(h)) return 0;
    SIZE_T n;
    memcpy(&n, static_cast<uint8_t*>(h) - sizeof(SIZE_T) * 2, sizeof(SIZE_T));
    return n;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (!h) return nullptr;
    {
        std::lock_guard<std::mutex> lock(G().m);
        // Taken out of the set before the memory is freed: afterwards another thread's GlobalAlloc
        // may get the same address, and its entry must not be the one erased. Of two calls with
        // the same handle, the second gets it back as a failure.
        if (!G().live.erase(h)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return h;
        }
    }
    free(static_cast<uint8_t*>(h) - sizeof(SIZE_T) * 2);
    return nullptr;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL h, BOOL deleteOnRelease, LPSTREAM* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::string bytes;
    try {
        if (h) {
            const SIZE_T n = GlobalSize(h);
            // A size of 0 is either an empty block or an unknown handle; GlobalLock tells them
            // apart, and an empty block gives an empty stream.
            if (!n && !GlobalLock(h)) return E_INVALIDARG;
            bytes.assign(static_cast<const char*>(h), n);
        }
        *out = new MemoryStream(std::move(bytes), deleteOnRelease ? h : nullptr);
    } catch (const std::bad_alloc&) {
        // No stream took over the block, so it still belongs to the caller even if deleteOnRelease
        // was set.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    std::vector<std::string> exts;
    if (type == RT_BITMAP) {
        exts = {"bmp", "png"};
    } else if (type == RT_ICON || type == RT_GROUP_ICON) {
        exts = {"ico", "png"};
    } else if (IS_INTRESOURCE(type)) {
        // All other numeric types share the extension bin, so two of them with the same name lead
        // to the same file.
        exts = {"bin"};
    } else {
        // A type given as text becomes the extension in lower case: type "WAVE" and name 5 look
        // for res/5.wave.
        std::string t = type ? ZVWideToUtf8(type) : "";
        for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t.empty() || t.find('/') != std::string::npos) return nullptr;
        exts = {t};
    }
    const std::string path = ResourcePath(module, name, exts);
    if (path.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Held while the file is read, so two threads asking for the same resource do not load it
    // twice.
    std::lock_guard<std::mutex> lock(g_resLock);
    auto& slot = Resources()[path];
    if (!slot) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // Removes the empty slot made by the lookup, so a later call tries the file again.
            Resources().erase(path);
            return nullptr;
        }
        slot = std::make_unique<ResourceEntry>();
        slot->bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The entry's address is the handle. A loaded entry is never removed, so handles and the data
    // behind them stay valid for the life of the process.
    return reinterpret_cast<HRSRC>(slot.get());
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    // The converted strings have to outlive the call below. Numeric names and types are not
    // converted; their pointer value is passed on as it is.
    const std::wstring n = IS_INTRESOURCE(name) ? std::wstring() : ZVAnsiToWide(name ? name : "");
    const std::wstring t = IS_INTRESOURCE(type) ? std::wstring() : ZVAnsiToWide(type ? type : "");
    return FindResourceW(module, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : n.c_str(),
                         IS_INTRESOURCE(type) ? reinterpret_cast<LPCWSTR>(type) : t.c_str());
}

HGLOBAL LoadResource(HMODULE, HRSRC res) {
    // The data was already read by FindResourceW, so the same entry is returned under another
    // handle type; it is not a block that the Global functions know.
    return reinterpret_cast<HGLOBAL>(res);
}

LPVOID LockResource(HGLOBAL res) {
    if (!res) return nullptr;
    // Points at the cached bytes shared by all callers of this resource, not at a copy.
    return const_cast<char*>(reinterpret_cast<ResourceEntry*>(res)->bytes.data());
}

DWORD SizeofResource(HMODULE, HRSRC res) {
    if (!res) return 0;
    return static_cast<DWORD>(reinterpret_cast<ResourceEntry*>(res)->bytes.size());
}

BOOL FreeResource(HGLOBAL) {
    // FALSE is this call's success value; the entry stays cached.
    return FALSE;
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) try {
    EnsureHooks();
    if (type != IMAGE_BITMAP && type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (type == IMAGE_ICON && (flags & LR_DEFAULTSIZE) && cx == 0 && cy == 0) cx = cy = 32;
    // An empty key means the load is not shared. Pictures loaded from a file path are never
    // shared, even when the flag is set.
    const std::wstring key = (flags & LR_SHARED) && !(flags & LR_LOADFROMFILE)
                                 ? ResourceKey(module, name, type == IMAGE_ICON ? L"icon" : L"bitmap", cx, cy)
                                 : std::wstring();
    if (!key.empty()) {
        std::lock_guard<std::mutex> lock(g_sharedLock);
        auto it = SharedImages().find(key);
        // The handle is checked again because its object may have been removed since; in that case
        // the picture is loaded anew and the entry replaced below. The lock is not held during
        // loading, so a slow decode does not hold up other threads.
        if (it != SharedImages().end() && FindObject(it->second)) return it->second;
    }
    std::string path;
    if (flags & LR_LOADFROMFILE) {
        path = name && !IS_INTRESOURCE(name) ? ZVWideToUtf8(name) : "";
    } else {
        path = ResourcePath(module, name,
                            type == IMAGE_ICON ? std::vector<std::string>{"ico", "png", "bmp"}
                                               : std::vector<std::string>{"bmp", "png"});
    }
    if (path.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Decoded d;
    d.px.intoSurface = true;
    if (DecodeFile(path, &d) != ZVGUI_IMAGE_OK) return nullptr;
    auto s = SurfaceFromDecoded(d);
    if (!s) return nullptr;
    HANDLE made;
    if (type == IMAGE_ICON) {
        // With cx and cy left at 0 the picture keeps its own size; otherwise it is stretched to
        // exactly cx by cy, without regard to its proportions.
        made = AddIcon(Scaled(s, cx, cy));
    } else {
        s = Scaled(s, cx, cy);
        auto b = std::make_shared<BitmapObj>();
        b->surface = s;
        b->bpp = 32;
        b->dib = (flags & LR_CREATEDIBSECTION) != 0;
        made = AddObject(b);
    }
    if (!key.empty() && made) {
        std::lock_guard<std::mutex> lock(g_sharedLock);
        SharedImages()[key] = made;
    }
    return made;
} catch (const std::bad_alloc&) {
    // A picture too large for the memory left is a failed load, not the host's end.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    // A numeric name must not be converted as text, so the pointer value goes through unchanged.
    if (IS_INTRESOURCE(name)) return LoadImageW(module, reinterpret_cast<LPCWSTR>(name), type, cx, cy, flags);
    const std::wstring wide = ZVAnsiToWide(name ? name : "");
    return LoadImageW(module, wide.c_str(), type, cx, cy, flags);
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
    // Sizes of 0 keep the picture's own size, and without flags each call makes a new bitmap that
    // is not shared.
    return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, 0));
}

HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
    return static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON CreateIconIndirect(PICONINFO info) {
    EnsureHooks();
    if (!info) return nullptr;
    auto color = Find<BitmapObj>(info->hbmColor, Kind::Bitmap);
    auto mask = Find<BitmapObj>(info->hbmMask, Kind::Bitmap);
    if (!color && !mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The colour bitmap sets the icon's size; the mask does so only when it is alone.
    const Surface* cs = color ? color->surface.get() : mask->surface.get();
    auto s = std::make_shared<Surface>(cs->w, cs->h);
    {
        std::unique_ptr<SurfaceLock> l1, l2;
        if (color) l1 = std::make_unique<SurfaceLock>(color->surface.get(), false);
        // One bitmap given as both colour and mask is locked once.
        if (mask && mask != color) l2 = std::make_unique<SurfaceLock>(mask->surface.get(), false);
        bool anyAlpha = false;
        if (color && color->bpp == 32) {
            for (int y = 0; y < cs->h && !anyAlpha; ++y)
                for (int x = 0; x < cs->w; ++x) anyAlpha = anyAlpha || (cs->Row(y)[x] >> 24) != 0xFF;
        }
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                uint32_t v = color ? cs->Row(y)[x] : 0xFF000000u;
                // A mask pixel of any colour but black makes the icon transparent there, unless
                // the colours carry alpha of their own. Beyond the edges of a smaller mask the
                // colour pixel is kept.
                if (!anyAlpha && mask && y < mask->surface->h && x < mask->surface->w &&
                    (mask->surface->Row(y)[x] & 0xFFFFFF))
                    v = 0;
                s->Row(y)[x] = v;
            }
        }
        cairo_surface_mark_dirty(s->img);
    }
    auto icon = std::make_shared<IconObj>();
    // The icon has pixels of its own, so the caller may delete both bitmaps afterwards.
    icon->image = s;
    icon->hotX = static_cast<int>(info->xHotspot);
    icon->hotY = static_cast<int>(info->yHotspot);
    return static_cast<HICON>(AddObject(icon));
}

BOOL GetIconInfo(HICON h, PICONINFO info) {
    auto icon = Find<IconObj>(h, Kind::Icon);
    if (!icon || !info) return FALSE;
    Surface* s = icon->image.get();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = s->w;
    // Negative for a top-down bitmap, so its rows match the surface's rows in the copy below.
    bi.bmiHeader.biHeight = -s->h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // Both bitmaps are new and pass to the caller, who has to delete them.
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(s->w, s->h, 1, 1, nullptr);
    if (!color || !mask) return FALSE;
    auto m = Find<BitmapObj>(mask, Kind::Bitmap);
    auto c = Find<BitmapObj>(color, Kind::Bitmap);
    std::lock_guard<std::mutex> lock(s->m);
    // The mask is white where alpha is 0 and black elsewhere, so a half-transparent pixel counts
    // as covered. This is the same sense in which CreateIconIndirect reads a mask.
    for (int y = 0; y < s->h; ++y) {
        memcpy(c->surface->Row(y), s->Row(y), static_cast<size_t>(s->w) * 4);
        for (int x = 0; x < s->w; ++x)
            m->surface->Row(y)[x] = (s->Row(y)[x] >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
    }
    cairo_surface_mark_dirty(c->surface->img);
    cairo_surface_mark_dirty(m->surface->img);
    *info = ICONINFO{TRUE, static_cast<DWORD>(icon->hotX), static_cast<DWORD>(icon->hotY), mask, color};
    return TRUE;
}

HICON CopyIcon(HICON h) {
    auto icon = Find<IconObj>(h, Kind::Icon);
    if (!icon) return nullptr;
    // A separate object with its own handle: destroying either icon leaves the other intact, since
    // the picture is held by shared reference.
    auto copy = std::make_shared<IconObj>();
    copy->image = icon->image;  // pictures of icons never change
    copy->hotX = icon->hotX;
    copy->hotY = icon->hotY;
    return static_cast<HICON>(AddObject(copy));
}

BOOL DestroyIcon(HICON h) {
    if (!Find<IconObj>(h, Kind::Icon)) return FALSE;
    {
        // Shared icons stay for the life of the process, as on Windows.
        std::lock_guard<std::mutex> lock(g_sharedLock);
        // A handle found in the shared map is reported as destroyed but kept, because other
        // callers may have been given the same one.
        for (auto& [k, v] : SharedImages()) {
            if (v == h) return TRUE;
        }
    }
    return RemoveObject(h) ? TRUE : FALSE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH flicker, UINT flags) {
    auto icon = Find<IconObj>(h, Kind::Icon);
    if (!icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Surface* s = icon->image.get();
    // Each side falls back to the picture's size on its own, so cx = 0 with cy = 48 changes the
    // height alone.
    if (cx == 0) cx = s->w;
    if (cy == 0) cy = s->h;
    if (flicker) {
        const RECT r{x, y, x + cx, y + cy};
        // The background goes first so that the icon is drawn over it.
        FillRect(hdc, &r, flicker);
    }
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    // Nothing to draw on counts as success. The zero sides have to be caught here because the
    // scale below divides by them.
    if (!a.drawable() || s->w == 0 || s->h == 0) return TRUE;
    cairo_t* cr = a.Cairo();
    cairo_save(cr);
    cairo_translate(cr, a.X(x), a.Y(y));
    cairo_scale(cr, static_cast<double>(cx) / s->w, static_cast<double>(cy) / s->h);
    cairo_set_source_surface(cr, s->img, 0, 0);
    // At the original size the pixels are copied exactly; smoothing is used only when the size
    // changes.
    cairo_pattern_set_filter(cairo_get_source(cr),
                             (cx == s->w && cy == s->h) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    if ((flags & DI_NORMAL) == DI_IMAGE) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON h) {
    // Zero sizes draw the icon at the size of its own picture.
    return DrawIconEx(hdc, x, y, h, 0, 0, 0, nullptr, DI_NORMAL);
}

}  // extern "C"
