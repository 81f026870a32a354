/*
 * Draws at random on a depth-24 display through its own XCB connection. It fills rectangles, puts
 * images and copies areas on the root window, creates, moves, resizes, restacks, maps, unmaps,
 * paints and destroys override-redirect windows, and changes the root background. The random
 * engine starts from the seed given to the constructor. Each operation returns a short text, and
 * scribble joins these into an account of what it did. windows_ holds the windows this client
 * made, each with the position, size and mapping the scribbler last gave it, and the window
 * operations pick from that list. sync makes a round trip and throws if the connection has broken.
 */
#include "screen_scribbler.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <stdexcept>

#include "platform/x11/c_handles.h"

namespace rimglow::test {

namespace {

using platform::x11::Reply;

// The cap on windows_: once it holds this many, makeWindow destroys a window instead of making
// one, so the list never grows past 12.
constexpr std::size_t kMostWindows = 12;

// Formats "x,y wxh": rectText(-5, 10, 20, 30) is "-5,10 20x30".
std::string rectText(int x, int y, int width, int height) {
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
           std::to_string(height);
}

}  // namespace

ScreenScribbler::ScreenScribbler(const std::string& display, std::uint32_t seed) : random_(seed) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to " + display);
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Every colour drawn is a 24-bit value, and putImage sends pixels of depth 24.
    if (screen->root_depth != 24) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the scribbler draws on depth-24 displays only");
    }
    root_ = screen->root;
    visual_ = screen->root_visual;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    // A single GC made on the root serves the root and every window, since the windows take their
    // depth from the root; each operation sets the foreground and subwindow mode it needs before
    // drawing.
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, root_, 0, nullptr);
    // A round trip before returning, so a connection that broke during setup throws here.
    sync();
}

ScreenScribbler::~ScreenScribbler() {
    xcb_disconnect(connection_);  // the server destroys our windows with the connection
}

// Both bounds are inclusive: random(0, 3) yields 0, 1, 2 or 3.
int ScreenScribbler::random(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
}

std::uint32_t ScreenScribbler::randomColour() {
    // Now and then a colour that differs from another in a single bit, so that a change
    // that hardly moves an average must still be seen.
    return random(0, 3) == 0 ? static_cast<std::uint32_t>(1u << random(0, 23))
                             : static_cast<std::uint32_t>(random(0, 0xFFFFFF));
}

std::string ScreenScribbler::scribble(int operations) {
    std::string account;
    for (int i = 0; i < operations; ++i) {
        std::string what;
        // Twelve equally likely choices. Fills take cases 0, 1 and most of 11, and window moves
        // take 5 and 6. Case 10 destroys a window one time in three and paints one otherwise. Case
        // 11 changes the background one time in six.
        switch (random(0, 11)) {
            case 0:
            case 1:
                what = fill(random(0, 3) == 0);
                break;
            case 2:
                what = putImage();
                break;
            case 3:
                what = copyArea();
                break;
            case 4:
                what = makeWindow();
                break;
            case 5:
            case 6:
                what = moveWindow();
                break;
            case 7:
                what = resizeWindow();
                break;
            case 8:
                what = restackWindow();
                break;
            case 9:
                what = toggleWindow();
                break;
            case 10:
                what = random(0, 2) == 0 ? destroyWindow() : paintWindow();
                break;
            default:
                what = random(0, 5) == 0 ? changeBackground() : fill(false);
                break;
        }
        // Builds an account such as "fill 10,20 30x40; raise; ".
        account += what + "; ";
    }
    // The requests take effect on the server before the account is returned, and a broken
    // connection throws here.
    sync();
    return account;
}

std::string ScreenScribbler::fill(bool overChildren) {
    // Sizes go up to a third of the root. A start runs from -w/2 to width_ - w/2, so up to half of
    // the rectangle can lie off any edge: with width 1920 and w 100, x runs from -50 to 1870.
    const int w = random(1, width_ / 3);
    const int h = random(1, height_ / 3);
    const int x = random(-w / 2, width_ - w / 2);
    const int y = random(-h / 2, height_ - h / 2);
    // The values follow the mask's bit order, foreground before subwindow mode. INCLUDE_INFERIORS
    // paints over mapped child windows too; CLIP_BY_CHILDREN leaves them untouched.
    const std::uint32_t values[] = {
        randomColour(), overChildren ? std::uint32_t{XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS}
                                     : std::uint32_t{XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN}};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(connection_, root_, gc_, 1, &r);
    return std::string(overChildren ? "fill over windows " : "fill ") + rectText(x, y, w, h);
}

std::string ScreenScribbler::putImage() {
    const int w = random(1, 64);
    const int h = random(1, 64);
    const int x = random(-w / 2, width_ - w / 2);
    const int y = random(-h / 2, height_ - h / 2);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::uint32_t base = randomColour();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Each pixel steps 0x010203 from the base and is masked to 24 bits, so neighbours differ:
        // a base of 0 gives 0x000000, 0x010203, 0x020406 and so on.
        pixels[i] = (base + static_cast<std::uint32_t>(i) * 0x010203u) & 0xFFFFFFu;
    }
    // An image ignores the foreground, so only the subwindow mode is set.
    const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN};
    xcb_change_gc(connection_, gc_, XCB_GC_SUBWINDOW_MODE, values);
    // The data is w times h 32-bit words, hence a length of pixels.size() * 4 bytes, with a left
    // pad of 0 and depth 24.
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, gc_, static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(h), static_cast<std::int16_t>(x),
                  static_cast<std::int16_t>(y), 0, 24,
                  static_cast<std::uint32_t>(pixels.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(pixels.data()));
    return "image " + rectText(x, y, w, h);
}

std::string ScreenScribbler::copyArea() {
    const int w = random(1, width_ / 2);
    const int h = random(1, height_ / 2);
    // The source always starts on the root. The destination may start up to half the copy's size
    // to the left of the root or above it.
    const int sx = random(0, width_ - 1);
    const int sy = random(0, height_ - 1);
    const int dx = random(-w / 2, width_ - 1);
    const int dy = random(-h / 2, height_ - 1);
    const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN};
    xcb_change_gc(connection_, gc_, XCB_GC_SUBWINDOW_MODE, values);
    xcb_copy_area(connection_, root_, root_, gc_, static_cast<std::int16_t>(sx),
                  static_cast<std::int16_t>(sy), static_cast<std::int16_t>(dx),
                  static_cast<std::int16_t>(dy), static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(h));
    return "copy " + rectText(sx, sy, w, h) + " to " + std::to_string(dx) + "," +
           std::to_string(dy);
}

std::string ScreenScribbler::makeWindow() {
    if (windows_.size() >= kMostWindows) {
        return destroyWindow();
    }
    Window window;
    window.id = xcb_generate_id(connection_);
    window.width = random(1, width_ / 2);
    window.height = random(1, height_ / 2);
    window.x = random(-window.width / 2, width_ - window.width / 2);
    // Uses the same off-edge placement as fill, with sizes up to half the root.
    window.y = random(-window.height / 2, height_ - window.height / 2);
    // No window manager: override-redirect keeps the window where we put it.
    const std::uint32_t values[] = {randomColour(), 1};
    // The values follow the mask's bit order: background pixel, then override-redirect.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window.id, root_,
                      static_cast<std::int16_t>(window.x), static_cast<std::int16_t>(window.y),
                      static_cast<std::uint16_t>(window.width),
                      static_cast<std::uint16_t>(window.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual_, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // Four windows in five are mapped at once; the rest stay unmapped until toggleWindow maps
    // them.
    window.mapped = random(0, 4) != 0;
    if (window.mapped) {
        xcb_map_window(connection_, window.id);
    }
    windows_.push_back(window);
    return "window " + rectText(window.x, window.y, window.width, window.height) +
           (window.mapped ? " mapped" : "");
}

std::string ScreenScribbler::moveWindow() {
    // With no window to work on, the operation makes one instead; resize, restack, toggle, destroy
    // and paint do the same.
    if (windows_.empty()) {
        return makeWindow();
    }
    Window& window =
        windows_[static_cast<std::size_t>(random(0, static_cast<int>(windows_.size()) - 1))];
    // Mostly small steps, as a dragged window makes them; now and then a jump.
    if (random(0, 3) == 0) {
        window.x = random(-window.width / 2, width_ - window.width / 2);
        window.y = random(-window.height / 2, height_ - window.height / 2);
    } else {
        window.x += random(-40, 40);
        window.y += random(-40, 40);
    }
    // A negative position travels as its two's-complement bit pattern in the 32-bit value list.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(window.x),
                                    static_cast<std::uint32_t>(window.y)};
    xcb_configure_window(connection_, window.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    return "move to " + std::to_string(window.x) + "," + std::to_string(window.y);
}

std::string ScreenScribbler::resizeWindow() {
    if (windows_.empty()) {
        return makeWindow();
    }
    Window& window =
        windows_[static_cast<std::size_t>(random(0, static_cast<int>(windows_.size()) - 1))];
    // Only the size changes; the window keeps its position. The new size is up to half the root.
    window.width = random(1, width_ / 2);
    window.height = random(1, height_ / 2);
    const std::uint32_t values[] = {static_cast<std::uint32_t>(window.width),
                                    static_cast<std::uint32_t>(window.height)};
    xcb_configure_window(connection_, window.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    return "resize to " + std::to_string(window.width) + "x" + std::to_string(window.height);
}

std::string ScreenScribbler::restackWindow() {
    if (windows_.empty()) {
        return makeWindow();
    }
    const Window& window =
        windows_[static_cast<std::size_t>(random(0, static_cast<int>(windows_.size()) - 1))];
    const bool raise = random(0, 1) == 0;
    // With no sibling given, ABOVE raises the window to the top of the root's children and BELOW
    // lowers it to the bottom.
    const std::uint32_t values[] = {raise ? std::uint32_t{XCB_STACK_MODE_ABOVE}
                                          : std::uint32_t{XCB_STACK_MODE_BELOW}};
    xcb_configure_window(connection_, window.id, XCB_CONFIG_WINDOW_STACK_MODE, values);
    return raise ? "raise" : "lower";
}

std::string ScreenScribbler::toggleWindow() {
    if (windows_.empty()) {
        return makeWindow();
    }
    Window& window =
        windows_[static_cast<std::size_t>(random(0, static_cast<int>(windows_.size()) - 1))];
    // Flips the recorded state and sends the matching request, so windows_ keeps tracking which
    // windows are mapped.
    window.mapped = !window.mapped;
    if (window.mapped) {
        xcb_map_window(connection_, window.id);
    } else {
        xcb_unmap_window(connection_, window.id);
    }
    return window.mapped ? "map" : "unmap";
}

std::string ScreenScribbler::destroyWindow() {
    if (windows_.empty()) {
        return makeWindow();
    }
    // The entry is erased once the window is destroyed, so windows_ only lists windows that still
    // exist.
    const auto it = windows_.begin() + random(0, static_cast<int>(windows_.size()) - 1);
    xcb_destroy_window(connection_, it->id);
    windows_.erase(it);
    return "destroy";
}

std::string ScreenScribbler::paintWindow() {
    if (windows_.empty()) {
        return makeWindow();
    }
    const Window& window =
        windows_[static_cast<std::size_t>(random(0, static_cast<int>(windows_.size()) - 1))];
    // The rectangle lies wholly inside the window, in the window's own coordinates: in a window
    // 100 pixels wide, w = 30 puts x between 0 and 70.
    const int w = random(1, window.width);
    const int h = random(1, window.height);
    const xcb_rectangle_t r{static_cast<std::int16_t>(random(0, window.width - w)),
                            static_cast<std::int16_t>(random(0, window.height - h)),
                            static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
    const std::uint32_t values[] = {randomColour(), XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
    xcb_poly_fill_rectangle(connection_, window.id, gc_, 1, &r);
    return "paint window " + rectText(r.x, r.y, w, h);
}

std::string ScreenScribbler::changeBackground() {
    const std::uint32_t values[] = {randomColour()};
    // The new background shows only where the root is cleared. The exposures flag is 0, so
    // clearing sends no Expose events.
    xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, values);
    // Part of the root window, or all of it (0 x 0 means to the edges).
    const bool whole = random(0, 1) == 0;
    // A partial clear runs from a random point to the root's bottom-right corner.
    const int x = whole ? 0 : random(0, width_ - 1);
    const int y = whole ? 0 : random(0, height_ - 1);
    xcb_clear_area(connection_, 0, root_, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y), 0, 0);
    return "background from " + std::to_string(x) + "," + std::to_string(y);
}

void ScreenScribbler::fillScreen(std::uint32_t colour) {
    // Paints the whole root, over any mapped windows as well, and waits until that is done.
    const std::uint32_t values[] = {colour, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
    const xcb_rectangle_t r{0, 0, static_cast<std::uint16_t>(width_),
                            static_cast<std::uint16_t>(height_)};
    xcb_poly_fill_rectangle(connection_, root_, gc_, 1, &r);
    sync();
}

void ScreenScribbler::fillRect(int x, int y, int width, int height, std::uint32_t colour) {
    // Like fillScreen but limited to one rectangle, which is also painted over any windows.
    const std::uint32_t values[] = {colour, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(connection_, root_, gc_, 1, &r);
    sync();
}

std::uint32_t ScreenScribbler::showWindow(int x, int y, int width, int height,
                                          std::uint32_t colour) {
    // Creates and maps an override-redirect window in the given colour, with a block of the
    // inverted colour centred in it at half its size. The window is recorded in windows_, so later
    // scribble operations may pick it, and its id is returned once the server has drawn it.
    const std::uint32_t id = xcb_generate_id(connection_);
    const std::uint32_t values[] = {colour, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, id);
    // XOR with 0xFFFFFF inverts each component: 0x102030 becomes 0xEFDFCF.
    const std::uint32_t gcValues[] = {colour ^ 0xFFFFFFu, XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, gcValues);
    // Example: a 100 x 60 window gets a 50 x 30 block at (25, 15).
    const xcb_rectangle_t block{
        static_cast<std::int16_t>(width / 4), static_cast<std::int16_t>(height / 4),
        static_cast<std::uint16_t>(width / 2), static_cast<std::uint16_t>(height / 2)};
    xcb_poly_fill_rectangle(connection_, id, gc_, 1, &block);
    windows_.push_back({id, x, y, width, height, true});
    sync();
    return id;
}

void ScreenScribbler::moveWindow(std::uint32_t window, int x, int y) {
    // Moves the window with this id and waits until the server has moved it.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void ScreenScribbler::sync() {
    // A round trip: the server has carried out every request before this one.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // The round trip alone does not report a broken connection, so it is tested here and turned
    // into an exception.
    if (xcb_connection_has_error(connection_) != 0) {
        throw std::runtime_error("the scribbler's connection broke");
    }
}

}  // namespace rimglow::test
