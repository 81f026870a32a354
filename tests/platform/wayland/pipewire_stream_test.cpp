// The PipeWire stream against a producer of our own on a real PipeWire: layouts, buffer kinds
// and buffer counts that sway cannot offer here (a desktop with DMA-BUFs only, one that has
// just two buffers, a ten-bit screen) still give the exact picture.
#include <gtest/gtest.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/screen_source.h"
#include "platform/wayland/frame.h"
#include "platform/wayland/pipewire_stream.h"
#include "support/wayland_desktop.h"

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace rimglow::platform::wayland {
namespace {

using namespace std::chrono_literals;

// Frames are 64 x 48. That is small enough to fill in one process callback, and it still leaves
// room for a rectangle that is partly off the frame.
constexpr int kW = 64;
constexpr int kH = 48;

// The test picture, as 8-bit red, green, blue.
std::array<int, 3> colourAt(int x, int y, int phase) {
    // Red moves with the phase and blue with three times the phase, so each phase gives a
    // different average. Example: (1, 2, 1) is red 5, green 10, blue 6.
    return {(x * 4 + phase) & 0xFF, (y * 5) & 0xFF, (x + y + 3 * phase) & 0xFF};
}

// A screen-cast-like video source: one layout, a fixed count of buffers of one memory kind
// that it makes itself (memfd, also when it calls them DMA-BUFs: PipeWire passes either kind
// as a descriptor, and what a reader must do with one is the same).
class Producer {
  public:
    // Brings up its own thread loop and connection, and offers exactly one format. It then waits
    // up to ten seconds for PipeWire to give the stream a node, and throws when no PipeWire
    // answers.
    Producer(std::uint32_t videoFormat, int buffers, spa_data_type kind)
        : format_(videoFormat), buffers_(buffers), kind_(kind) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-producer", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        // Once the loop thread has started, every call into the context, core or stream must hold
        // the loop lock.
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (core_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            throw std::runtime_error("producer: no PipeWire");
        }
        stream_ = pw_stream_new(core_, "rimglow-test-screen",
                                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
        // One table serves every Producer. The `this` passed with it routes each callback, and the
        // callbacks run on the loop thread.
        static const pw_stream_events events = {
            .version = PW_VERSION_STREAM_EVENTS,
            .destroy = nullptr,
            .state_changed = nullptr,
            .control_info = nullptr,
            .io_changed = nullptr,
            .param_changed = [](void* d, std::uint32_t id,
                                const spa_pod* p) { static_cast<Producer*>(d)->onParam(id, p); },
            .add_buffer = [](void* d, pw_buffer* b) { static_cast<Producer*>(d)->onAdd(b); },
            .remove_buffer = [](void* d, pw_buffer* b) { static_cast<Producer*>(d)->onRemove(b); },
            .process = [](void* d) { static_cast<Producer*>(d)->onProcess(); },
            .drained = nullptr,
            .command = nullptr,
            .trigger_done = nullptr,
        };
        pw_stream_add_listener(stream_, &listener_, &events, this);
        // Every property is a single fixed value, not a choice. The consumer must therefore take
        // this layout, this size and 30 frames a second, or fail to connect.
        std::array<std::uint8_t, 1024> memory{};
        spa_pod_builder b{};
        spa_pod_builder_init(&b, memory.data(), memory.size());
        spa_pod_frame object{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(&b, format_);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(&b, kW, kH);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
        spa_pod_builder_fraction(&b, 30, 1);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object))};
        // As the driver, the stream makes frames only when `send` triggers a cycle. With
        // ALLOC_BUFFERS, the memory of each buffer comes from `onAdd`.
        pw_stream_connect(
            stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS),
            params, 1);
        pw_thread_loop_unlock(loop_);
        // The node id is only assigned after the connect has been handled. Until then `node()`
        // returns SPA_ID_INVALID, which the test asserts against.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (node() == SPA_ID_INVALID && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // The stream and core are torn down under the lock so that no callback runs into them
    // meanwhile. The loop is stopped before the context and the loop themselves are destroyed.
    ~Producer() {
        pw_thread_loop_lock(loop_);
        pw_stream_destroy(stream_);
        pw_core_disconnect(core_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // Takes the lock because the loop thread may be changing the stream's state at the same
    // moment.
    std::uint32_t node() {
        pw_thread_loop_lock(loop_);
        const std::uint32_t id = pw_stream_get_node_id(stream_);
        pw_thread_loop_unlock(loop_);
        return id;
    }

    // Sends one frame of the picture at the given phase.
    void send(int phase) {
        // Set before the trigger, and atomic because `onProcess` reads it on the loop thread.
        phase_ = phase;
        pw_thread_loop_lock(loop_);
        pw_stream_trigger_process(stream_);
        pw_thread_loop_unlock(loop_);
    }

  private:
    // 64 * 4 + 16 = 272 bytes per row and 272 * 48 = 13056 bytes per frame. The 16 spare bytes
    // catch a reader that assumes rows of width * 4.
    static constexpr int kStride = kW * 4 + 16;  // rows with padding
    static constexpr int kSize = kStride * kH;

    // Answers the negotiated format with the buffer terms: the requested count, one block each,
    // and the padded size and stride.
    void onParam(std::uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        std::array<std::uint8_t, 512> memory{};
        spa_pod_builder b{};
        spa_pod_builder_init(&b, memory.data(), memory.size());
        spa_pod_frame object{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_int(&b, buffers_);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
        spa_pod_builder_int(&b, 1);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
        spa_pod_builder_int(&b, kSize);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
        spa_pod_builder_int(&b, kStride);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_frame choice{};
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
        // A flags choice holding only the bit numbered by `kind_`, so only that memory kind is
        // offered.
        spa_pod_builder_int(&b, 1 << kind_);
        spa_pod_builder_pop(&b, &choice);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object))};
        pw_stream_update_params(stream_, params, 1);
    }

    // Each buffer gets a memfd of the frame size, mapped for the producer's own writes. For the
    // DMA-BUF kind, `d.data` stays null, so the reader has only the descriptor and must map it
    // itself.
    void onAdd(pw_buffer* buffer) {
        spa_data& d = buffer->buffer->datas[0];
        const int fd = memfd_create("rimglow-test-frame", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, kSize) != 0) {
            return;
        }
        d.type = kind_;
        d.fd = fd;
        d.flags = SPA_DATA_FLAG_READABLE;
        d.mapoffset = 0;
        d.maxsize = kSize;
        buffer->user_data = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        d.data = kind_ == SPA_DATA_MemFd ? buffer->user_data : nullptr;
    }

    // Undoes `onAdd`: the mapping is kept in user_data and the descriptor in the data.
    void onRemove(pw_buffer* buffer) {
        spa_data& d = buffer->buffer->datas[0];
        munmap(buffer->user_data, kSize);
        close(static_cast<int>(d.fd));
    }

    // Paints the current phase into a free buffer and queues it.
    void onProcess() {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        // This can be null when the consumer still holds every buffer, which is likeliest with
        // two. The frame is then skipped, and the test's repeated sends make up for it.
        if (buffer == nullptr) {
            return;
        }
        auto* base = static_cast<std::uint8_t*>(buffer->user_data);
        const PixelFormat* layout = findFormat(format_);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const auto c = colourAt(x, y, phase_);
                std::uint32_t word = 0;
                for (int i = 0; i < 3; ++i) {
                    // Channel index 0 is red, 1 green and 2 blue, matching the order of
                    // `colourAt`'s result.
                    const int shift = i == 0 ? layout->redShift
                                             : (i == 1 ? layout->greenShift : layout->blueShift);
                    // Ten bits as a ten-bit desktop widens 8-bit content.
                    const std::uint32_t v = layout->bits == 8
                                                ? std::uint32_t(c[i])
                                                : (std::uint32_t(c[i]) << 2) | (c[i] >> 6);
                    // In a ten-bit layout, the 8-bit value is widened by repeating its top bits.
                    // For example, 255 becomes 1020 | 3 = 1023, and 128 becomes 512 | 2 = 514.
                    word |= v << shift;
                }
                std::uint8_t* p = base + y * kStride + x * 4;
                // The word is stored byte by byte, lowest first. The memory then holds the
                // little-endian layout whatever the host's byte order.
                for (int k = 0; k < 4; ++k) {
                    p[k] = static_cast<std::uint8_t>(word >> (8 * k));
                }
            }
        }
        // The chunk tells the consumer where the picture starts, how large it is and its real
        // stride.
        spa_chunk& chunk = *buffer->buffer->datas[0].chunk;
        chunk.offset = 0;
        chunk.size = kSize;
        chunk.stride = kStride;
        chunk.flags = 0;
        pw_stream_queue_buffer(stream_, buffer);
    }

    std::uint32_t format_;
    int buffers_;
    spa_data_type kind_;
    std::atomic<int> phase_{0};
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
};

// Only pixels on the frame add to the sums, but the divisor is the whole area, so pixels off the
// frame count as black. Example: {-5, 40, 20, 20} has 15 x 8 = 120 of its 400 pixels on the frame.
// Each channel is truncated by integer division, then packed with red in the low byte and blue in
// bits 16 to 23.
engine::Colour expectedAverage(const engine::Rect& r, int phase) {
    std::uint64_t sums[3] = {0, 0, 0};
    for (std::int64_t y = r.y; y < r.y + r.h; ++y) {
        for (std::int64_t x = r.x; x < r.x + r.w; ++x) {
            if (x >= 0 && y >= 0 && x < kW && y < kH) {
                const auto c = colourAt(static_cast<int>(x), static_cast<int>(y), phase);
                for (int i = 0; i < 3; ++i) {
                    sums[i] += static_cast<std::uint64_t>(c[i]);
                }
            }
        }
    }
    const auto n = static_cast<std::uint64_t>(r.w * r.h);
    return static_cast<engine::Colour>(sums[0] / n + ((sums[1] / n) << 8) + ((sums[2] / n) << 16));
}

struct Case {
    const char* name;
    std::uint32_t format;
    int buffers;
    spa_data_type kind;
};

// For each case, a fresh producer and a stream on its node. Each of three phases must arrive
// exactly, and the stream must never report an end.
TEST(PipeWireStreamFromAProducer, EachKindOfDesktopGivesTheExactPictureAndItsChanges) {
    test::WaylandDesktop desktop;  // for its PipeWire and WirePlumber
    const Case cases[] = {
        {"two buffers", SPA_VIDEO_FORMAT_RGBA, 2, SPA_DATA_MemFd},
        {"ten bits", SPA_VIDEO_FORMAT_xRGB_210LE, 3, SPA_DATA_MemFd},
        {"DMA-BUFs only", SPA_VIDEO_FORMAT_BGRx, 4, SPA_DATA_DmaBuf},
    };
    // These are the whole frame, a rectangle inside it, and one that crosses the left and bottom
    // edges.
    const engine::Rect rects[] = {{0, 0, kW, kH}, {10, 5, 20, 30}, {-5, 40, 20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Producer producer(c.format, c.buffers, c.kind);
        ASSERT_NE(producer.node(), SPA_ID_INVALID);
        // Set by the stream's end callback, which may run on another thread, hence atomic.
        std::atomic<bool> ended{false};
        PipeWireStream stream(UniqueFd(), producer.node(),
                              [&](const std::string&) { ended = true; });
        std::vector<std::uint32_t> scratch;
        for (int phase = 0; phase < 3; ++phase) {
            bool seen = false;
            const auto end = std::chrono::steady_clock::now() + 10s;
            // Sends again and again until the newest frame matches. A first frame may be sent
            // before the stream is connected, or may be dropped when no buffer is free.
            while (!seen && std::chrono::steady_clock::now() < end) {
                producer.send(phase);
                std::this_thread::sleep_for(30ms);
                stream.readNewest([&](const FrameView& frame) {
                    // Both the size and the whole-frame average must match, so a frame left over
                    // from the previous phase is not taken as this one.
                    seen =
                        frame.width == kW && frame.height == kH &&
                        averageRect(frame, rects[0], scratch) == expectedAverage(rects[0], phase);
                });
            }
            // Only for the failure message: the newest frame's size, its average and its first
            // four bytes as they sit in memory.
            std::string got;
            stream.readNewest([&](const FrameView& frame) {
                got = std::to_string(frame.width) + "x" + std::to_string(frame.height) + " avg " +
                      std::to_string(averageRect(frame, rects[0], scratch)) + " first " +
                      std::to_string(frame.data[0]) + "," + std::to_string(frame.data[1]) + "," +
                      std::to_string(frame.data[2]) + "," + std::to_string(frame.data[3]);
            });
            ASSERT_TRUE(seen) << "phase " << phase << ", frames " << stream.framesReceived()
                              << " expected " << expectedAverage(rects[0], phase) << " got " << got;
            // Checks every rectangle on one and the same frame. ASSERT_TRUE requires `readNewest`
            // to still report a frame.
            ASSERT_TRUE(stream.readNewest([&](const FrameView& frame) {
                for (const engine::Rect& r : rects) {
                    EXPECT_EQ(averageRect(frame, r, scratch), expectedAverage(r, phase));
                }
            }));
        }
        EXPECT_FALSE(ended);
    }
}

}  // namespace
}  // namespace rimglow::platform::wayland
