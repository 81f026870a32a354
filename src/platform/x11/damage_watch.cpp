/*
 * Tracks which rectangles of the root window the server drew to, so that captures can skip zones
 * nothing touched. start() checks for both extensions, agrees on versions and creates a damage
 * object on the root and an empty XFIXES region. ask() then moves the collected damage into that
 * region and sends a fetch, and answer() later takes the rectangles, so each answer() belongs to
 * the ask() before it. At most one reply is pending, tracked by asked_ and question_, and forget()
 * and the destructor drop it so it never lingers in the connection.
 */
#include "platform/x11/damage_watch.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>

#include "platform/x11/c_handles.h"

namespace rimglow::platform::x11 {

namespace {

// Reads the extension data that xcb keeps per connection; a null result and a zero present flag
// both count as missing.
bool present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data != nullptr && data->present != 0;
}

}  // namespace

bool touches(const CaptureArea& area, std::span<const DrawnArea> drawn) {
    // Half-open overlap on both axes: an area at rootX 10 of width 5 covers 10 to 14, so a drawn
    // rectangle at x 14 of width 1 touches it and one at x 15 does not. Drawn rectangles without
    // pixels never count.
    return std::any_of(drawn.begin(), drawn.end(), [&](const DrawnArea& d) {
        return d.width > 0 && d.height > 0 && d.x < area.rootX + area.width &&
               area.rootX < d.x + d.width && d.y < area.rootY + area.height &&
               area.rootY < d.y + d.height;
    });
}

std::unique_ptr<DamageWatch> DamageWatch::start(XConnection& connection, std::uint32_t root) {
    xcb_connection_t* c = connection.get();
    if (!present(c, &xcb_damage_id) || !present(c, &xcb_xfixes_id)) {
        return nullptr;
    }
    // Both extensions want to hear the client's version before anything else.
    const auto damageCookie = xcb_damage_query_version(c, 1, 1);
    // Both version requests go out before either reply is awaited, so the two cost one round trip.
    const auto fixesCookie = xcb_xfixes_query_version(c, 2, 0);
    const Reply<xcb_damage_query_version_reply_t> damageVersion(
        xcb_damage_query_version_reply(c, damageCookie, nullptr));
    const Reply<xcb_xfixes_query_version_reply_t> fixesVersion(
        xcb_xfixes_query_version_reply(c, fixesCookie, nullptr));
    // A null reply may mean a refusal or a dead connection; this turns the latter into an
    // exception instead of a null watch.
    connection.throwIfBroken();
    if (damageVersion == nullptr || fixesVersion == nullptr ||
        (damageVersion->major_version == 1 && damageVersion->minor_version < 1) ||
        fixesVersion->major_version < 2) {
        return nullptr;
    }
    const std::uint32_t damage = xcb_generate_id(c);
    const std::uint32_t region = xcb_generate_id(c);
    // Checked requests deliver their errors to xcb_request_check instead of the event queue, so a
    // refusal is seen here.
    const auto createDamage =
        xcb_damage_create_checked(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    const auto createRegion = xcb_xfixes_create_region_checked(c, region, 0, nullptr);
    const Reply<xcb_generic_error_t> damageError(xcb_request_check(c, createDamage));
    const Reply<xcb_generic_error_t> regionError(xcb_request_check(c, createRegion));
    connection.throwIfBroken();
    // The extension's events are numbered from its first event code; the notify event is its
    // offset from there.
    const std::uint8_t eventType = static_cast<std::uint8_t>(
        xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
    // Built before the errors are looked at, so that its destructor releases the ids on the
    // failing path too.
    std::unique_ptr<DamageWatch> watch(new DamageWatch(connection, damage, region, eventType));
    if (damageError != nullptr || regionError != nullptr) {
        return nullptr;  // the destructor frees whichever of the two was made
    }
    return watch;
}

DamageWatch::DamageWatch(XConnection& connection, std::uint32_t damage, std::uint32_t region,
                         std::uint8_t eventType)
    : connection_(connection), damage_(damage), region_(region), eventType_(eventType) {}

DamageWatch::~DamageWatch() {
    forget();
    // Not waited for; the server frees both with the connection in any case. Freeing an id
    // that the server refused to make only brings an error that the next event poll drops.
    xcb_connection_t* c = connection_.get();
    xcb_damage_destroy(c, damage_);
    xcb_xfixes_destroy_region(c, region_);
}

void DamageWatch::ask() {
    // A fetch still unanswered is discarded first, which keeps at most one reply pending.
    forget();
    xcb_connection_t* c = connection_.get();
    // Without a repair region the whole damage moves into our region and the damage object is
    // left empty, in one request.
    xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    question_ = xcb_xfixes_fetch_region(c, region_).sequence;
    asked_ = true;
}

bool DamageWatch::answer(std::vector<DrawnArea>& drawn) {
    drawn.clear();
    if (!asked_) {
        return false;
    }
    asked_ = false;
    xcb_connection_t* c = connection_.get();
    const Reply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region_cookie_t{question_}, nullptr));
    if (reply == nullptr) {
        // Without a reply the result is false and the caller counts everything as drawn, unless
        // the connection itself has died.
        connection_.throwIfBroken();
        return false;
    }
    const std::span<const xcb_rectangle_t> rectangles(
        xcb_xfixes_fetch_region_rectangles(reply.get()),
        static_cast<std::size_t>(xcb_xfixes_fetch_region_rectangles_length(reply.get())));
    for (const xcb_rectangle_t& r : rectangles) {
        // The server's 16-bit coordinates and sizes widen to 64 bits without loss.
        drawn.push_back({r.x, r.y, r.width, r.height});
    }
    return true;
}

void DamageWatch::forget() {
    if (asked_) {
        // Tells xcb to drop the reply when it arrives instead of keeping it until someone asks for
        // it.
        xcb_discard_reply(connection_.get(), question_);
        asked_ = false;
    }
}

}  // namespace rimglow::platform::x11
