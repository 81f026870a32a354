/*
 * Drives a display from a test through its own XCB connection: it puts pictures on the root window
 * as its background and changes the RandR setup of the first output and the first CRTC. The
 * constructor connects, reads the first screen's root window and depth and the bits per pixel for
 * that depth, and announces a RandR version before any other RandR request is made. Each change
 * either checks its request for an X error or waits for a reply, and sync makes a round trip, so a
 * change is done on the server when the method returns. gradientPicture and uniformPicture build
 * pictures for show.
 */
#include "screen_painter.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/x11/c_handles.h"

namespace rimglow::test {

namespace {

using platform::x11::Reply;

// Blocks until the checked request has been carried out. An error from the server becomes a
// runtime_error naming the request and the X error code.
void check(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what) {
    if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
        throw std::runtime_error(std::string(what) + " failed with X error " +
                                 std::to_string(error->error_code));
    }
}

}  // namespace

ScreenPainter::ScreenPainter(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    // A connection that failed still has to be disconnected to release it.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to " + display);
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    root_ = screen->root;
    depth_ = screen->root_depth;
    // Takes the bits per pixel of the pixmap format whose depth matches the root window; show lays
    // out every pixel in that many bits.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth_) {
            bitsPerPixel_ = it.data->bits_per_pixel;
        }
    }
    // RandR answers only clients that said which version they speak.
    Reply<xcb_randr_query_version_reply_t>(xcb_randr_query_version_reply(
        connection_, xcb_randr_query_version(connection_, 1, 3), nullptr));
}

ScreenPainter::~ScreenPainter() {
    xcb_disconnect(connection_);
}

// Asks the server each time, so the value reflects an earlier setRootSize.
int ScreenPainter::rootWidth() const {
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    return g->width;
}

int ScreenPainter::rootHeight() const {
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    return g->height;
}

void ScreenPainter::show(const Picture& picture) {
    xcb_connection_t* c = connection_;
    // The picture's width and height are cast to 16 bits, the sizes a pixmap request can carry.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    check(c,
          xcb_create_pixmap_checked(c, depth_, pixmap, root_,
                                    static_cast<std::uint16_t>(picture.width),
                                    static_cast<std::uint16_t>(picture.height)),
          "CreatePixmap");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);

    // Rows in the server's format (little-endian, rows padded to 32 bits), sent in bands that
    // fit into one request.
    const int bytesPerPixel = bitsPerPixel_ / 8;
    // Example: a row of 5 pixels at 3 bytes each is 15 bytes, rounded up to 16. A row of 1920
    // pixels at 4 bytes each is 7680 bytes and needs no padding.
    const std::size_t stride =
        (static_cast<std::size_t>(picture.width) * bytesPerPixel + 3) / 4 * 4;
    // The maximum request length is counted in 4-byte units; 64 bytes are kept back for the
    // PutImage header.
    const std::size_t maxBytes = xcb_get_maximum_request_length(c) * 4u - 64;
    // Bands are also capped at 1 MiB. With a 7680-byte stride that is 1048576 / 7680 = 136 rows
    // per band, if the server allows requests that large.
    const int bandRows = static_cast<int>(std::min<std::size_t>(maxBytes, 1u << 20) / stride);
    std::vector<std::uint8_t> band;
    for (int y = 0; y < picture.height; y += bandRows) {
        const int rows = std::min(bandRows, picture.height - y);
        // assign fills the band with zeroes, so the padding at the end of each row goes out as
        // zero.
        band.assign(stride * static_cast<std::size_t>(rows), 0);
        for (int row = 0; row < rows; ++row) {
            for (int x = 0; x < picture.width; ++x) {
                const std::uint32_t value = picture.at(x, y + row);
                // Copies the first bytesPerPixel bytes of the word as they lie in memory; on a
                // little-endian host these are its low bytes.
                std::memcpy(&band[row * stride + static_cast<std::size_t>(x) * bytesPerPixel],
                            &value, static_cast<std::size_t>(bytesPerPixel));
            }
        }
        // Each band goes to its own row y of the pixmap. Checking every PutImage stops at the
        // first band the server rejects.
        check(
            c,
            xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                                  static_cast<std::uint16_t>(picture.width),
                                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y),
                                  0, depth_, static_cast<std::uint32_t>(band.size()), band.data()),
            "PutImage");
    }
    // After the pixmap becomes the root's background, clearing the whole root repaints it from the
    // pixmap; a width and height of 0 reach to the edges.
    const std::uint32_t background[] = {pixmap};
    xcb_change_window_attributes(c, root_, XCB_CW_BACK_PIXMAP, background);
    xcb_clear_area(c, 0, root_, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);  // the root window keeps its own reference
    // Waits until the new background has been painted.
    sync();
}

void ScreenPainter::setMonitorMode(int width, int height, int x, int y) {
    xcb_connection_t* c = connection_;
    Reply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root_), nullptr));
    // The setup always uses the first output and the first CRTC the server lists.
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_outputs(resources.get())[0];
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_crtcs(resources.get())[0];

    // A name of its own for every mode made: the server refuses a second mode of a name.
    const std::string name = "test" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                             std::to_string(++modesMade_);
    xcb_randr_mode_info_t info{};
    info.width = static_cast<std::uint16_t>(width);
    info.height = static_cast<std::uint16_t>(height);
    // Each total is one more than the visible size, the least possible blanking, and the dot clock
    // is 60 times htotal times vtotal, a 60 Hz refresh. For 800 x 600 the clock is 60 x 801 x 601
    // = 28884060.
    info.dot_clock =
        60u * static_cast<std::uint32_t>(width + 1) * static_cast<std::uint32_t>(height + 1);
    info.hsync_start = info.hsync_end = info.htotal = static_cast<std::uint16_t>(width + 1);
    info.vsync_start = info.vsync_end = info.vtotal = static_cast<std::uint16_t>(height + 1);
    // The name travels after the mode info, and name_len tells the server how long it is.
    info.name_len = static_cast<std::uint16_t>(name.size());
    Reply<xcb_randr_create_mode_reply_t> mode(xcb_randr_create_mode_reply(
        c,
        xcb_randr_create_mode(c, root_, info, static_cast<std::uint32_t>(name.size()), name.data()),
        nullptr));
    // A null reply means the server answered with an error.
    if (mode == nullptr) {
        throw std::runtime_error("RandR CreateMode failed");
    }
    // The output has to list the mode before the CRTC can drive that output with it.
    check(c, xcb_randr_add_output_mode_checked(c, output, mode->mode), "RandR AddOutputMode");
    // Passes the config_timestamp of the resources just read, which ties the change to that
    // configuration.
    Reply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources->config_timestamp,
                                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  mode->mode, XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr));
    // Any status other than success, such as a stale configuration time, is an error.
    if (set == nullptr || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
        throw std::runtime_error("RandR SetCrtcConfig failed");
    }
}

void ScreenPainter::setPrimaryOutput() {
    xcb_connection_t* c = connection_;
    Reply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root_), nullptr));
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_outputs(resources.get())[0];
    check(c, xcb_randr_set_output_primary_checked(c, root_, output), "RandR SetOutputPrimary");
}

void ScreenPainter::switchMonitorOff() {
    xcb_connection_t* c = connection_;
    Reply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root_), nullptr));
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_crtcs(resources.get())[0];
    // No mode and no outputs switch the CRTC off.
    Reply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0,
                                  XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
        nullptr));
    if (set == nullptr || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
        throw std::runtime_error("RandR SetCrtcConfig (off) failed");
    }
}

// The physical size is derived at 4 pixels per millimetre: 1920 x 1080 gives 480 x 270 mm.
void ScreenPainter::setRootSize(int width, int height) {
    check(connection_,
          xcb_randr_set_screen_size_checked(connection_, root_, static_cast<std::uint16_t>(width),
                                            static_cast<std::uint16_t>(height),
                                            static_cast<std::uint32_t>(width) / 4,
                                            static_cast<std::uint32_t>(height) / 4),
          "RandR SetScreenSize");
}

// The round trip makes the grab take effect before the method returns.
void ScreenPainter::grabServer() {
    xcb_grab_server(connection_);
    sync();
}

void ScreenPainter::ungrabServer() {
    xcb_ungrab_server(connection_);
    sync();
}

// GetInputFocus is a small request whose reply shows that every earlier request has been carried
// out; the reply itself is discarded.
void ScreenPainter::sync() {
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

Picture gradientPicture(int width, int height) {
    Picture picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Example: at (10, 2) red is 10 + 6 = 16, green is 20 / 7 = 2 and blue is 255 - 10 =
            // 245, giving 0x1002F5.
            const std::uint32_t red = static_cast<std::uint32_t>(x + 3 * y) & 0xFF;
            const std::uint32_t green = static_cast<std::uint32_t>(x * y / 7) & 0xFF;
            const std::uint32_t blue = static_cast<std::uint32_t>(255 - x % 256);
            picture.pixels[static_cast<std::size_t>(y) * width + x] = red << 16 | green << 8 | blue;
        }
    }
    return picture;
}

Picture uniformPicture(int width, int height, std::uint32_t value) {
    return Picture(width, height, value);
}

}  // namespace rimglow::test
