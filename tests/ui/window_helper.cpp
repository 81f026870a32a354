// Helper for the screenshot and measurement scripts, run on a private display:
//   rimglow_window_helper paint-root          paints coloured zones on the root window
//   rimglow_window_helper grab <id> <file>    saves the picture of window <id> as PNG
//   rimglow_window_helper sink <port>         a silent lighting server on 127.0.0.1:<port>
//                                             (0: any free port): prints "port <n>", takes
//                                             one connection and discards what it receives
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int paintRoot() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = screen->width_in_pixels;
    const int h = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    struct Band {
        std::uint32_t pixel;
        int x, y, w, h;
    };
    // A dark desk with a warm centre, a red left edge, a blue top, a green right edge and a
    // violet foot, so that every zone of the preview shows its own colour.
    const Band bands[] = {
        {0x202830, 0, 0, w, h},
        {0xc86432, w / 3, h / 3, w / 3, h / 3},
        {0xd02020, 0, 0, w / 8, h},
        {0x2050d0, w / 8, 0, w - w / 4, h / 8},
        {0x30c040, w - w / 8, 0, w / 8, h},
        {0x8030a0, w / 8, h - h / 8, w - w / 4, h / 8},
    };
    for (const Band& b : bands) {
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &b.pixel);
        const xcb_rectangle_t r{static_cast<std::int16_t>(b.x), static_cast<std::int16_t>(b.y),
                                static_cast<std::uint16_t>(b.w), static_cast<std::uint16_t>(b.h)};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &r);
    }
    const std::uint32_t background = pixmap;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}

int grab(int argc, char** argv, const char* window, const char* file) {
    QGuiApplication application(argc, argv);
    const WId id = std::strtoul(window, nullptr, 0);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(id);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "cannot grab window %s into %s\n", window, file);
        return 1;
    }
    return 0;
}

int sink(const char* portText) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(portText)));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        std::perror("sink");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    const int client = accept(listener, nullptr, nullptr);
    char buffer[65536];
    long long total = 0;
    for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;) {
        total += n;
    }
    std::printf("%lld bytes received\n", total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "paint-root" && argc == 2) {
        return paintRoot();
    }
    if (command == "grab" && argc == 4) {
        return grab(argc, argv, argv[2], argv[3]);
    }
    if (command == "sink" && argc == 3) {
        return sink(argv[2]);
    }
    std::fprintf(stderr, "usage: %s paint-root | grab <window-id> <file.png> | sink <port>\n",
                 argv[0]);
    return 2;
}
