/*
 * Captures the GNOME Mutter screen for the tests: the constructor asks Mutter over D-Bus to record
 * monitor "Meta-0", waits for the PipeWire node that Mutter announces, and connects a stream to it
 * on its own thread loop. On that thread, onParamChanged records the negotiated format and size
 * and onProcess turns each BGRx or BGRA buffer into packed RGB; rgb() copies the latest frame out
 * under the same mutex. destroy() tears everything down and stops the session, both when the
 * constructor fails and in the destructor.
 */
#include "support/mutter_screen.h"

// PipeWire's C interface is a set of macros built on GNU statement expressions, which Clang's
// pedantic mode reports at every use.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <systemd/sd-bus.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace rimglow::test {

namespace {

constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";

// sd-bus returns negative errno values, so without a D-Bus error message the text comes from
// strerror(-r).
std::string busFailure(const char* what, const sd_bus_error& error, int r) {
    return std::string("mutter screen: ") + what + ": " +
           (error.message != nullptr ? error.message : std::strerror(-r));
}

}  // namespace

struct MutterScreen::Impl {
    sd_bus* bus = nullptr;
    std::string session;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Guards frame, width, height and format, which the PipeWire thread writes and rgb() reads
    // from the caller's thread.
    mutable std::mutex mutex;
    std::vector<std::uint8_t> frame;  // R, G, B
    int width = 0;
    int height = 0;
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto& s = *static_cast<Impl*>(data);
        // Other params, and a null one, leave the recorded format as it was.
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        spa_video_info_raw info{};
        // A pod that fails to parse keeps the previous format, and onProcess copies nothing unless
        // that format is BGRx or BGRA.
        if (spa_format_video_raw_parse(param, &info) >= 0) {
            const std::lock_guard lock(s.mutex);
            s.format = info.format;
            s.width = static_cast<int>(info.size.width);
            s.height = static_cast<int>(info.size.height);
        }
        std::array<std::uint8_t, 256> memory{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, memory.data(), memory.size());
        spa_pod_frame object{};
        // Answers the format with a Buffers param whose data types are memfd or plain memory,
        // which the stream maps (PW_STREAM_FLAG_MAP_BUFFERS) so that onProcess can read them
        // through d.data.
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers,
                                    SPA_PARAM_Buffers);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_builder_int(&builder, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
        const spa_pod* params[1] = {
            static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object))};
        pw_stream_update_params(s.stream, params, 1);
    }

    static void onProcess(void* data) {
        auto& s = *static_cast<Impl*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(s.stream);
        if (buffer == nullptr) {
            return;
        }
        const spa_data& d = buffer->buffer->datas[0];
        {
            const std::lock_guard lock(s.mutex);
            const bool bgr = s.format == SPA_VIDEO_FORMAT_BGRx || s.format == SPA_VIDEO_FORMAT_BGRA;
            const auto stride = static_cast<std::size_t>(d.chunk->stride);
            // The chunk must hold height rows of stride bytes, for example 1080 rows at a stride
            // of 7680 make 8294400 bytes; a smaller or unmapped buffer leaves the previous frame
            // in place.
            if (d.data != nullptr && bgr && s.width > 0 &&
                d.chunk->size >= stride * static_cast<std::size_t>(s.height)) {
                const auto* bytes = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
                s.frame.resize(std::size_t(s.width) * std::size_t(s.height) * 3);
                std::uint8_t* out = s.frame.data();
                // Each pixel is stored B, G, R, then a padding or alpha byte, so the bytes {50,
                // 100, 200, 255} become R 200, G 100, B 50; padding past 4 x width bytes in a row
                // is skipped by stepping with stride.
                for (int y = 0; y < s.height; ++y) {
                    const std::uint8_t* row = bytes + std::size_t(y) * stride;
                    for (int x = 0; x < s.width; ++x) {
                        *out++ = row[4 * x + 2];
                        *out++ = row[4 * x + 1];
                        *out++ = row[4 * x];
                    }
                }
            }
        }
        // The buffer goes back to the stream whether or not it was copied, so PipeWire can reuse
        // it.
        pw_stream_queue_buffer(s.stream, buffer);
    }

    // The thread loop stops first so that no callback runs while the stream, core and context are
    // destroyed in the reverse order of their creation; the pointers are reset so a second call
    // skips the PipeWire part.
    void destroy() {
        if (loop != nullptr) {
            pw_thread_loop_stop(loop);
        }
        if (stream != nullptr) {
            pw_stream_destroy(stream);
        }
        if (core != nullptr) {
            pw_core_disconnect(core);
        }
        if (context != nullptr) {
            pw_context_destroy(context);
        }
        if (loop != nullptr) {
            pw_thread_loop_destroy(loop);
        }
        stream = nullptr;
        core = nullptr;
        context = nullptr;
        loop = nullptr;
        if (!session.empty()) {
            sd_bus_call_method(bus, kScreenCast, session.c_str(),
                               "org.gnome.Mutter.ScreenCast.Session", "Stop", nullptr, nullptr, "");
        }
    }
};

MutterScreen::MutterScreen(sd_bus* bus) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.bus = bus;
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    int r = sd_bus_call_method(bus, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast,
                               "CreateSession", &error, &reply, "a{sv}", 0);
    if (r >= 0) {
        r = sd_bus_message_read(reply, "o", &path);
    }
    if (r < 0) {
        const std::string why = busFailure("CreateSession", error, r);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        throw std::runtime_error(why);
    }
    // path points into the reply, so it is copied before the reply is released.
    s.session = path;
    sd_bus_message_unref(reply);
    reply = nullptr;
    // The stream's node comes in a signal after Start.
    r = sd_bus_call_method(bus, kScreenCast, s.session.c_str(),
                           "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", &error, &reply,
                           "sa{sv}", "Meta-0", 1, "cursor-mode", "u", 0u);
    std::string streamPath;
    if (r >= 0 && sd_bus_message_read(reply, "o", &path) >= 0) {
        streamPath = path;
    }
    sd_bus_message_unref(reply);
    std::uint32_t node = 0;
    bool added = false;
    struct Added {
        std::uint32_t* node;
        bool* added;
    } target{&node, &added};
    sd_bus_slot* slot = nullptr;
    if (r >= 0) {
        // The match is installed before Start so that the PipeWireStreamAdded signal, which comes
        // after Start, cannot be missed; a failed RecordMonitor skips both.
        r = sd_bus_match_signal(
            bus, &slot, kScreenCast, streamPath.c_str(), "org.gnome.Mutter.ScreenCast.Stream",
            "PipeWireStreamAdded",
            [](sd_bus_message* m, void* data, sd_bus_error*) -> int {
                auto& t = *static_cast<Added*>(data);
                if (sd_bus_message_read(m, "u", t.node) >= 0) {
                    *t.added = true;
                }
                return 0;
            },
            &target);
    }
    if (r >= 0) {
        r = sd_bus_call_method(bus, kScreenCast, s.session.c_str(),
                               "org.gnome.Mutter.ScreenCast.Session", "Start", &error, nullptr, "");
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Dispatches bus messages for up to 10 s: sd_bus_process returns 0 when nothing was pending,
    // and sd_bus_wait then sleeps at most 100000 µs (0.1 s) until more arrives.
    while (r >= 0 && !added && std::chrono::steady_clock::now() < end) {
        if (sd_bus_process(bus, nullptr) == 0) {
            sd_bus_wait(bus, 100000);
        }
    }
    sd_bus_slot_unref(slot);
    // A failure before the wait and a timeout without the signal both end here, and destroy()
    // stops the session that was already created.
    if (r < 0 || !added) {
        const std::string why = r < 0 ? busFailure("RecordMonitor/Start", error, r)
                                      : "mutter screen: no PipeWire stream from mutter";
        sd_bus_error_free(&error);
        s.destroy();
        throw std::runtime_error(why);
    }

    pw_init(nullptr, nullptr);
    // Each step runs only when the previous one succeeded, so the single null check on stream
    // covers the loop, context and core.
    s.loop = pw_thread_loop_new("rimglow-test-screen", nullptr);
    s.context =
        s.loop != nullptr ? pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0) : nullptr;
    s.core = s.context != nullptr ? pw_context_connect(s.context, nullptr, 0) : nullptr;
    s.stream =
        s.core != nullptr
            ? pw_stream_new(s.core, "rimglow-test-screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr))
            : nullptr;
    if (s.stream == nullptr) {
        s.destroy();
        throw std::runtime_error("mutter screen: no PipeWire stream");
    }
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.param_changed = &Impl::onParamChanged;
        e.process = &Impl::onProcess;
        return e;
    }();
    pw_stream_add_listener(s.stream, &s.listener, &events, &s);
    std::array<std::uint8_t, 1024> memory{};
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, memory.data(), memory.size());
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    // In an SPA enum choice the first value is the default, so BGRx comes first as the default and
    // then again among the alternatives, with BGRA.
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&builder, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_id(&builder, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_id(&builder, SPA_VIDEO_FORMAT_BGRA);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
    // A range choice lists default, minimum and maximum: 1920 x 1080 within 1 x 1 to 16384 x 16384
    // here, and below it 30 frames a second within 0 to 1000.
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(&builder, 1920, 1080);
    spa_pod_builder_rectangle(&builder, 1, 1);
    spa_pod_builder_rectangle(&builder, 16384, 16384);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(&builder, 30, 1);
    spa_pod_builder_fraction(&builder, 0, 1);
    spa_pod_builder_fraction(&builder, 1000, 1);
    spa_pod_builder_pop(&builder, &choice);
    const spa_pod* params[1] = {
        static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object))};
    // node, from the signal, is the target the stream connects to; the thread loop starts only
    // after the connect, and from then on the callbacks run on it.
    if (pw_stream_connect(
            s.stream, PW_DIRECTION_INPUT, node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1) < 0 ||
        pw_thread_loop_start(s.loop) < 0) {
        s.destroy();
        throw std::runtime_error("mutter screen: cannot connect to mutter's stream");
    }
}

MutterScreen::~MutterScreen() {
    impl_->destroy();
}

// The copy is taken under the mutex, so no half-written frame comes out; width and height come
// from the last format, which can arrive before the first frame or before the next one, so the
// vector may be empty or differ from width x height x 3.
std::vector<std::uint8_t> MutterScreen::rgb(int& width, int& height) const {
    const std::lock_guard lock(impl_->mutex);
    width = impl_->width;
    height = impl_->height;
    return impl_->frame;
}

}  // namespace rimglow::test
