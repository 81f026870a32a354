/*
 * Finds the rectangle of the primary monitor on the root window and keeps it until RandR reports a
 * change. The constructor probes for RandR 1.3 and subscribes to its change events;
 * collectEvents() drains the event queue and marks the kept geometry stale, and current()
 * refreshes it only then. refresh() asks for the root size and, through monitorCrtc(),
 * outputCrtc() and firstActiveCrtc(), for the CRTC to use. Each helper clears answered_ when a
 * reply is missing, which leaves the geometry stale so the next zone asks again.
 */
#include "platform/x11/primary_monitor.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <vector>

#include "platform/x11/c_handles.h"

namespace rimglow::platform::x11 {

namespace {

// RandR 1.3 brought the primary output and the screen resources without a hardware probe.
bool hasRandr13(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    const Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    return version != nullptr && (version->major_version > 1 ||
                                  (version->major_version == 1 && version->minor_version >= 3));
}

}  // namespace

PrimaryMonitor::PrimaryMonitor(XConnection& connection, std::uint32_t root)
    : connection_(connection), root_(root) {
    xcb_connection_t* c = connection_.get();
    randr_ = hasRandr13(c);
    // A missing version reply may come from a dead connection, which must throw here rather than
    // quietly leave RandR off.
    connection_.throwIfBroken();
    if (randr_) {
        xcb_randr_select_input(c, root_,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
}

const ScreenGeometry& PrimaryMonitor::current() {
    if (stale_) {
        refresh();
    }
    return geometry_;
}

bool PrimaryMonitor::collectEvents() {
    // Apart from the ignored type, the only events this connection asked for are RandR's, so
    // any other event means a change. (Errors of requests without replies arrive here too;
    // they only cost one refresh.)
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
        // The mask clears the bit that marks events sent by another client, so such a copy of an
        // ignored event is dropped too.
        if (ignored_ == 0 || (event->response_type & 0x7F) != ignored_) {
            stale_ = true;
        }
    }
    connection_.throwIfBroken();
    return stale_;
}

void PrimaryMonitor::refresh() {
    xcb_connection_t* c = connection_.get();
    // Set before the helpers run, since each of them only ever clears it.
    answered_ = true;
    // Sent before the RandR queries so that its reply arrives during their round trips.
    const xcb_get_geometry_cookie_t rootCookie = xcb_get_geometry(c, root_);
    const std::optional<Crtc> crtc = monitorCrtc();
    const Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, rootCookie, nullptr));
    if (root == nullptr) {
        answered_ = false;
    } else {
        geometry_.rootWidth = root->width;
        geometry_.rootHeight = root->height;
        // Without a usable CRTC the monitor is the whole root window: a 1920x1080 root gives a
        // monitor at 0,0 of 1920x1080.
        const Crtc monitor = crtc.value_or(Crtc{0, 0, root->width, root->height});
        geometry_.monitorX = monitor.x;
        geometry_.monitorY = monitor.y;
        geometry_.monitorWidth = monitor.width;
        geometry_.monitorHeight = monitor.height;
    }
    connection_.throwIfBroken();
    // A reply can go missing only in a race with a change of the layout (an output or CRTC
    // that vanished between two requests); that change has sent its event, but ask again
    // anyway at the next zone.
    stale_ = !answered_;
}

std::optional<PrimaryMonitor::Crtc> PrimaryMonitor::monitorCrtc() {
    if (!randr_) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection_.get();
    const auto primaryCookie = xcb_randr_get_output_primary(c, root_);
    // Both requests go out before either reply is awaited.
    const auto resourcesCookie = xcb_randr_get_screen_resources_current(c, root_);
    const Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
    const Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr));
    if (primary == nullptr || resources == nullptr) {
        answered_ = false;
        return std::nullopt;
    }
    // Passed to every output and CRTC query so that they describe the configuration these
    // resources belong to.
    const std::uint32_t timestamp = resources->config_timestamp;
    if (primary->output != XCB_NONE) {
        // A primary output that is off, or whose reply went missing, falls through to the first
        // active CRTC of the screen.
        if (std::optional<Crtc> crtc = outputCrtc(primary->output, timestamp)) {
            return crtc;
        }
    }
    const std::span<const xcb_randr_crtc_t> crtcs(
        xcb_randr_get_screen_resources_current_crtcs(resources.get()),
        static_cast<std::size_t>(
            xcb_randr_get_screen_resources_current_crtcs_length(resources.get())));
    return firstActiveCrtc(crtcs, timestamp);
}

std::optional<PrimaryMonitor::Crtc> PrimaryMonitor::outputCrtc(std::uint32_t output,
                                                               std::uint32_t configTimestamp) {
    xcb_connection_t* c = connection_.get();
    const Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, output, configTimestamp), nullptr));
    if (info == nullptr) {
        answered_ = false;
        return std::nullopt;
    }
    // An output without a CRTC is not lit and has no place on the root window.
    if (info->crtc == XCB_NONE) {
        return std::nullopt;
    }
    const xcb_randr_crtc_t crtc = info->crtc;
    return firstActiveCrtc(std::span(&crtc, 1), configTimestamp);
}

std::optional<PrimaryMonitor::Crtc> PrimaryMonitor::firstActiveCrtc(
    std::span<const std::uint32_t> crtcs, std::uint32_t configTimestamp) {
    xcb_connection_t* c = connection_.get();
    // All questions first, then the answers: one round trip for any number of CRTCs.
    std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
    cookies.reserve(crtcs.size());
    for (const std::uint32_t crtc : crtcs) {
        cookies.push_back(xcb_randr_get_crtc_info(c, crtc, configTimestamp));
    }
    std::optional<Crtc> first;
    // Every reply is taken, even after a match, so none is left waiting in the connection and a
    // missing one still clears answered_. The first active CRTC in list order wins.
    for (const auto cookie : cookies) {
        const Reply<xcb_randr_get_crtc_info_reply_t> info(
            xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
        if (info == nullptr) {
            answered_ = false;
        } else if (!first && info->mode != XCB_NONE && info->width > 0 && info->height > 0) {
            first = Crtc{info->x, info->y, info->width, info->height};
        }
    }
    return first;
}

}  // namespace rimglow::platform::x11
