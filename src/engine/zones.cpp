#include "engine/zones.h"

#include <memory>
#include <string>
#include <utility>

#include "common/error.h"

namespace rimglow::engine {

namespace {

std::string zoneName(int zone) {
    static constexpr const char* kNames[kZoneCount] = {"Mitte", "links", "oben", "rechts", "unten"};
    std::string name = "Zone " + std::to_string(zone);
    if (zone >= 0 && zone < kZoneCount) {
        name += std::string(" (") + kNames[zone] + ")";
    }
    return name;
}

std::string emptyZoneText(int zone, const Rect& rect) {
    return "Der Erfassungsbereich der " + zoneName(zone) + " hat keine Pixel: Breite " +
           std::to_string(rect.w) + ", Höhe " + std::to_string(rect.h) +
           ". Bitte Erkennungsbereichsbreite, Pixelabstand vom Monitorrand oder "
           "Balkenkompensation verringern";
}

std::string hugeZoneText(int zone, const Rect& rect) {
    return "Der Erfassungsbereich der " + zoneName(zone) + " ist mit " + std::to_string(rect.w) +
           " × " + std::to_string(rect.h) +
           " Pixeln zu groß für den Speicher. Bitte die Erkennungsbereichsbreite verringern";
}

}  // namespace

Rect zoneRect(int zone, ScreenSize screen, const ZoneSettings& z) {
    const std::int64_t w = screen.width;
    const std::int64_t h = screen.height;
    // All in 64 bits: with setup values up to 2147483647 no term wraps, so such zones come
    // out empty or off the screen rather than as some unrelated rectangle. "/" truncates
    // toward zero, as the layout was drawn up with.
    switch (zone) {
        case kCentre:
            return {w / 2 - (3 * z.s) / 2, h / 2 - z.s, 3 * z.s, 2 * z.s};
        case kLeft:
            return {z.o + z.cx, z.o + z.cy / 2, z.s, h - 2 * z.o - z.cy};
        case kTop:
            return {z.o + z.s + z.cx, z.o + z.cy, w - 2 * z.s - 2 * z.o - 2 * z.cx, z.s};
        case kRight:
            return {w - z.s - z.o - z.cx, z.o + z.cy / 2, z.s, h - 2 * z.o - z.cy};
        case kBottom:
            return {z.o + z.s + z.cx, h - z.s - z.o - z.cy, w - 2 * z.s - 2 * z.o - 2 * z.cx, z.s};
        default:
            return {0, 0, z.s, z.s};
    }
}

namespace {

ZoneRequest zoneRequestFor(int zone, ScreenSize size, const setup::Setup& setup) {
    // The edit is read only for a ticked box.
    ZoneSettings settings;
    settings.cx = setup.compensate43.checked ? setup.compensate43edit.value() : 0;
    settings.cy = setup.compensate169.checked ? setup.compensate43edit.value() : 0;
    settings.s = setup.ambiareaedit.value();
    settings.o = setup.pixeloffsetedit.value();
    return {zone, zoneRect(zone, size, settings)};
}

}  // namespace

ZoneRequest readZoneRequest(int zone, ScreenTick& tick, const setup::Setup& setup) {
    return zoneRequestFor(zone, tick.screenSize(), setup);
}

std::string zoneProblem(const ZoneRequest& request) {
    const Rect& rect = request.rect;
    if (rect.w <= 0 || rect.h <= 0) {
        return emptyZoneText(request.zone, rect);
    }
    if (rect.w > PixelBuffer::kMaxPixels / rect.h) {
        return hugeZoneText(request.zone, rect);
    }
    return {};
}

namespace {

// Sizes the buffer as the zone's capture does, width first, and throws the zone's error when it
// cannot be captured.
void sizeBufferOrThrow(const ZoneRequest& request, PixelBuffer& buffer) {
    buffer.setWidth(request.rect.w);
    buffer.setHeight(request.rect.h);
    if (std::string problem = zoneProblem(request); !problem.empty()) {
        throw Error(problem);
    }
}

}  // namespace

void CaptureZone(int zone, PixelBuffer& buffer, ScreenSource& screen, const setup::Setup& setup) {
    const ZoneRequest request = zoneRequestFor(zone, screen.screenSize(), setup);
    sizeBufferOrThrow(request, buffer);
    buffer.pixels();  // makes the store before the grab; throws when memory is short
    screen.grab(request.rect.x, request.rect.y, buffer);
}

Colour ZoneAverage(int zone, PixelBuffer& buffer, ScreenSource& screen, const setup::Setup& setup) {
    const std::unique_ptr<ScreenTick> tick = screen.startTick();
    if (tick == nullptr) {
        throw Error("Der Bildschirm kann gerade nicht gelesen werden");
    }
    const ZoneRequest request = readZoneRequest(zone, *tick, setup);
    sizeBufferOrThrow(request, buffer);
    tick->plan(std::span(&request, 1));
    return tick->average(0, buffer);
}

std::unique_ptr<ScreenTick> ScreenSource::startTick() {
    return std::make_unique<GrabTick>(*this);
}

void GrabTick::plan(std::span<const ZoneRequest> zones) {
    rects_.clear();
    for (const ZoneRequest& zone : zones) {
        rects_.push_back(zone.rect);
    }
}

// The plain reading of a zone, for every source without a tick of its own.
Colour GrabTick::average(std::size_t index, PixelBuffer& buffer) {
    const Rect& rect = rects_.at(index);
    buffer.setWidth(rect.w);
    buffer.setHeight(rect.h);
    buffer.pixels();  // makes the store before the grab; throws when memory is short
    source_.grab(rect.x, rect.y, buffer);
    return averageColour(std::as_const(buffer).pixels());
}

}  // namespace rimglow::engine
