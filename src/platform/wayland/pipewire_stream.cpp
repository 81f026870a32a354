#include "platform/wayland/pipewire_stream.h"

// PipeWire's C interface is a set of macros built on GNU statement expressions, which Clang's
// pedantic mode reports at every use in our code.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/error.h"

namespace rimglow::platform::wayland {

namespace {

void initPipeWire() {
    // Once per process; PipeWire keeps what it sets up here until the process ends.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Holding the newest buffer back leaves the desktop the others to fill: it needs at least two.
constexpr int kBuffersToHoldOne = 3;
constexpr int kBuffersWanted = 4;

// A DMA-BUF that we mapped ourselves (PipeWire maps only shared memory).
class Mapping {
  public:
    Mapping(int fd, std::size_t length)
        : address_(mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0)), length_(length) {}
    ~Mapping() {
        if (mapped()) {
            munmap(address_, length_);
        }
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool mapped() const { return address_ != MAP_FAILED; }
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(address_); }

  private:
    void* address_;
    std::size_t length_;
};

// The loop's lock for one stretch of work on the loop's objects; a throw leaves it unlocked.
class LoopLock {
  public:
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pw_thread_loop* loop_;
};

// Brackets a CPU read of a DMA-BUF so that the GPU's writes are visible; harmless (and
// failing quietly) on memory that needs no such care.
class DmaBufRead {
  public:
    explicit DmaBufRead(int fd) : fd_(fd) { sync(DMA_BUF_SYNC_START); }
    ~DmaBufRead() { sync(DMA_BUF_SYNC_END); }
    DmaBufRead(const DmaBufRead&) = delete;
    DmaBufRead& operator=(const DmaBufRead&) = delete;

  private:
    void sync(std::uint64_t flags) const {
        if (fd_ < 0) {
            return;
        }
        dma_buf_sync request{};
        request.flags = flags | DMA_BUF_SYNC_READ;
        while (ioctl(fd_, DMA_BUF_IOCTL_SYNC, &request) != 0 && errno == EINTR) {
        }
    }
    int fd_;
};

// The layouts we take, any size; the desktop picks. With a frame rate above 0 the desktop is
// asked to send at most that many frames a second (it still sends only when the screen
// changes).
const spa_pod* enumFormat(spa_pod_builder& builder, int maxFrameRate) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice{};
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    const auto formats = supportedFormats();
    spa_pod_builder_id(&builder, formats.front().videoFormat);  // the preferred one
    for (const PixelFormat& format : formats) {
        spa_pod_builder_id(&builder, format.videoFormat);
    }
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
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
    if (maxFrameRate > 0) {
        // Screen casts offer a range from 1 frame a second up to their own rate; the
        // negotiated value is the top of both ranges, our rate or the desktop's if lower.
        const auto rate = static_cast<std::uint32_t>(maxFrameRate);
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_maxFramerate, 0);
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
        spa_pod_builder_fraction(&builder, rate, 1);
        spa_pod_builder_fraction(&builder, 1, 1);
        spa_pod_builder_fraction(&builder, rate, 1);
        spa_pod_builder_pop(&builder, &choice);
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

// The formats offered: with a frame rate, first the limited one, then the same without a
// limit for a desktop whose rates do not meet ours.
int enumFormats(spa_pod_builder& builder, int maxFrameRate, const spa_pod* (&params)[2]) {
    int count = 0;
    if (maxFrameRate > 0) {
        params[count++] = enumFormat(builder, maxFrameRate);
    }
    params[count++] = enumFormat(builder, 0);
    return count;
}

}  // namespace

// A frame kept for reading: in a buffer of the stream, which the desktop gets back only when
// we release it, or copied out into memory of our own (shared between the newest and the
// pinned frame when both are the same).
struct KeptFrame {
    pw_buffer* buffer = nullptr;
    std::shared_ptr<std::vector<std::uint8_t>> copy;
    FrameView view;
    bool valid() const { return buffer != nullptr || copy != nullptr; }
};

struct PipeWireStream::Impl {
    PipeWireStream& owner;
    EndedHandler ended;
    std::uint32_t node;
    int maxFrameRate;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    bool endedOnce = false;
    bool wasConnected = false;
    bool closing = false;

    // The negotiated picture, the newest frame and the one a tick reads.
    const PixelFormat* format = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    KeptFrame newest;
    KeptFrame pinned;
    // With fewer buffers than kBuffersToHoldOne the newest frame is copied out instead.
    int buffers = 0;

    Impl(PipeWireStream& o, EndedHandler e, std::uint32_t n, int rate)
        : owner(o), ended(std::move(e)), node(n), maxFrameRate(rate) {}

    // Stops the thread and frees everything; safe on a stream that was set up only in part.
    void destroy() {
        if (loop != nullptr) {
            {
                const LoopLock lock(loop);
                endedOnce = true;  // our own ending is no loss to report
                closing = true;
                if (stream != nullptr) {
                    drop(pinned);
                    drop(newest);
                    pw_stream_disconnect(stream);
                    pw_stream_destroy(stream);
                    stream = nullptr;
                }
                if (registry != nullptr) {
                    spa_hook_remove(&registryListener);
                    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
                    registry = nullptr;
                }
                if (core != nullptr) {
                    spa_hook_remove(&coreListener);
                    pw_core_disconnect(core);
                    core = nullptr;
                }
            }
            pw_thread_loop_stop(loop);
        }
        if (context != nullptr) {
            pw_context_destroy(context);
            context = nullptr;
        }
        if (loop != nullptr) {
            pw_thread_loop_destroy(loop);
            loop = nullptr;
        }
    }

    void end(const std::string& reason) {
        if (endedOnce) {
            return;
        }
        endedOnce = true;
        if (ended) {
            ended(reason);
        }
    }

    void release(pw_buffer* buffer) {
        if (buffer != nullptr) {
            pw_stream_queue_buffer(stream, buffer);
        }
    }

    // Lets go of a kept frame: its buffer goes back to the desktop unless the other kept
    // frame still reads it.
    void drop(KeptFrame& frame) {
        const KeptFrame& other = &frame == &newest ? pinned : newest;
        if (frame.buffer != nullptr && frame.buffer != other.buffer) {
            release(frame.buffer);
        }
        frame = {};
    }

    // Where the frame in a buffer lies, or nothing when it holds no complete picture.
    bool viewOf(pw_buffer* buffer, FrameView& view) const {
        spa_buffer* b = buffer->buffer;
        if (format == nullptr || b->n_datas < 1 || b->datas[0].data == nullptr ||
            b->datas[0].chunk == nullptr) {
            return false;
        }
        const spa_data& d = b->datas[0];
        const spa_chunk& chunk = *d.chunk;
        if (chunk.size == 0 || (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            return false;  // a cursor-only update, or a frame the producer marked broken
        }
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
            header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) {
            return false;
        }
        const std::int64_t stride = chunk.stride != 0 ? chunk.stride : width * 4;
        // Never trust the producer with our reads: the whole picture must lie in the memory.
        const std::int64_t offset = chunk.offset;
        if (stride < width * 4 || width <= 0 || height <= 0 ||
            offset + stride * (height - 1) + width * 4 > static_cast<std::int64_t>(d.maxsize)) {
            return false;
        }
        view.data = static_cast<const std::uint8_t*>(d.data) + offset;
        view.width = width;
        view.height = height;
        view.stride = stride;
        view.format = format;
        return true;
    }

    void onProcess() {
        pw_buffer* buffer = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
            release(buffer);
            buffer = next;
        }
        if (buffer == nullptr) {
            return;
        }
        FrameView view;
        if (!viewOf(buffer, view)) {
            release(buffer);
            return;
        }
        KeptFrame next;
        if (buffers >= kBuffersToHoldOne) {
            next.buffer = buffer;
            next.view = view;
        } else {
            // Too few buffers to keep one back without starving the desktop: copy the frame,
            // into the last copy's memory unless a tick still reads that.
            auto store = newest.copy != nullptr && newest.copy.use_count() == 1
                             ? newest.copy
                             : std::make_shared<std::vector<std::uint8_t>>();
            next = copyOut(buffer, view, std::move(store));
            release(buffer);
        }
        drop(newest);
        newest = std::move(next);
        // The time first: whoever sees a count above 0 finds the time stored.
        if (owner.frames_.load(std::memory_order_relaxed) == 0) {
            owner.firstFrame_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                    std::memory_order_relaxed);
        }
        owner.frames_.fetch_add(1, std::memory_order_release);
    }

    static KeptFrame copyOut(pw_buffer* buffer, const FrameView& view,
                             std::shared_ptr<std::vector<std::uint8_t>> store) {
        const auto* mapping = static_cast<const Mapping*>(buffer->user_data);
        const DmaBufRead sync(mapping != nullptr ? static_cast<int>(buffer->buffer->datas[0].fd)
                                                 : -1);
        const auto rowBytes = static_cast<std::size_t>(view.width) * 4;
        store->resize(rowBytes * static_cast<std::size_t>(view.height));
        for (std::int64_t row = 0; row < view.height; ++row) {
            std::memcpy(store->data() + static_cast<std::size_t>(row) * rowBytes,
                        view.data + row * view.stride, rowBytes);
        }
        KeptFrame kept;
        kept.view = view;
        kept.view.data = store->data();
        kept.view.stride = static_cast<std::int64_t>(rowBytes);
        kept.copy = std::move(store);
        return kept;
    }

    // Runs `read` on a kept frame under the loop's lock; false when there is none.
    bool read(const KeptFrame& frame, const std::function<void(const FrameView&)>& reader) {
        if (!frame.valid()) {
            return false;
        }
        const auto* mapping = frame.buffer != nullptr
                                  ? static_cast<const Mapping*>(frame.buffer->user_data)
                                  : nullptr;
        const DmaBufRead sync(
            mapping != nullptr ? static_cast<int>(frame.buffer->buffer->datas[0].fd) : -1);
        reader(frame.view);
        return true;
    }

    void onParamChanged(std::uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        // The newest frame stays readable as it is (its view knows its own layout) until the
        // first frame of the new format replaces it.
        format = findFormat(info.format);
        width = info.size.width;
        height = info.size.height;
        if (format == nullptr) {
            end("PipeWire liefert ein unbekanntes Pixelformat");
            return;
        }
        // Shared memory first; a DMA-BUF only when that is all the desktop has. Enough buffers
        // to keep the newest one back while the desktop fills the others; a desktop that has
        // only two still works (the frame is copied then).
        std::array<std::uint8_t, 512> memory{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, memory.data(), memory.size());
        const int dataTypes =
            (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_DmaBuf);
        const spa_pod* params[2];
        spa_pod_frame object{};
        spa_pod_frame choice{};
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers,
                                    SPA_PARAM_Buffers);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
        spa_pod_builder_int(&builder, kBuffersWanted);
        spa_pod_builder_int(&builder, 1);
        spa_pod_builder_int(&builder, 16);
        spa_pod_builder_pop(&builder, &choice);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Flags, 0);
        spa_pod_builder_int(&builder, dataTypes);
        spa_pod_builder_pop(&builder, &choice);
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
        spa_pod_builder_prop(&builder, SPA_PARAM_META_type, 0);
        spa_pod_builder_id(&builder, SPA_META_Header);
        spa_pod_builder_prop(&builder, SPA_PARAM_META_size, 0);
        spa_pod_builder_int(&builder, sizeof(spa_meta_header));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
        pw_stream_update_params(stream, params, 2);
    }

    void onAddBuffer(pw_buffer* buffer) {
        ++buffers;
        spa_data& d = buffer->buffer->datas[0];
        if (d.type != SPA_DATA_DmaBuf || d.data != nullptr) {
            return;
        }
        auto mapping = std::make_unique<Mapping>(static_cast<int>(d.fd), d.maxsize + d.mapoffset);
        if (!mapping->mapped()) {
            return;  // a buffer without data: its frames are skipped
        }
        d.data = mapping->bytes() + d.mapoffset;
        // Owned by the buffer until onRemoveBuffer takes it back.
        buffer->user_data = mapping.release();
    }

    void onRemoveBuffer(pw_buffer* buffer) {
        --buffers;
        // The desktop takes its buffers back when the format is negotiated anew (a new frame
        // rate, a new size) or the stream ends: a kept frame in one of them is copied out, so
        // that a tick in progress and the ticks until the next frame still read it.
        const bool isNewest = newest.buffer == buffer;
        const bool isPinned = pinned.buffer == buffer;
        if (isNewest || isPinned) {
            KeptFrame kept;
            if (!closing) {
                kept = copyOut(buffer, isNewest ? newest.view : pinned.view,
                               std::make_shared<std::vector<std::uint8_t>>());
            }
            if (isNewest) {
                newest = kept;
            }
            if (isPinned) {
                pinned = kept;
            }
        }
        if (const std::unique_ptr<Mapping> mapping{static_cast<Mapping*>(buffer->user_data)}) {
            buffer->buffer->datas[0].data = nullptr;
            buffer->user_data = nullptr;
        }
    }

    void onStateChanged(pw_stream_state state, const char* error) {
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            wasConnected = true;
        }
        if (state == PW_STREAM_STATE_ERROR) {
            end(std::string("PipeWire-Fehler: ") + (error != nullptr ? error : "unbekannt"));
        } else if (state == PW_STREAM_STATE_UNCONNECTED && wasConnected) {
            end("Die PipeWire-Verbindung wurde getrennt");
        }
    }
};

namespace {

PipeWireStream::Impl& self(void* data) {
    return *static_cast<PipeWireStream::Impl*>(data);
}

const pw_stream_events kStreamEvents = {
    .version = PW_VERSION_STREAM_EVENTS,
    .destroy = nullptr,
    .state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                        const char* error) { self(data).onStateChanged(state, error); },
    .control_info = nullptr,
    .io_changed = nullptr,
    .param_changed = [](void* data, std::uint32_t id,
                        const spa_pod* param) { self(data).onParamChanged(id, param); },
    .add_buffer = [](void* data, pw_buffer* buffer) { self(data).onAddBuffer(buffer); },
    .remove_buffer = [](void* data, pw_buffer* buffer) { self(data).onRemoveBuffer(buffer); },
    .process = [](void* data) { self(data).onProcess(); },
    .drained = nullptr,
    .command = nullptr,
    .trigger_done = nullptr,
};

const pw_core_events kCoreEvents = {
    .version = PW_VERSION_CORE_EVENTS,
    .info = nullptr,
    .done = nullptr,
    .ping = nullptr,
    .error =
        [](void* data, std::uint32_t id, int, int res, const char* message) {
            if (id == PW_ID_CORE) {
                self(data).end(std::string("PipeWire-Verbindung unterbrochen: ") +
                               (message != nullptr ? message : spa_strerror(res)));
            }
        },
    .remove_id = nullptr,
    .bound_id = nullptr,
    .add_mem = nullptr,
    .remove_mem = nullptr,
};

const pw_registry_events kRegistryEvents = {
    .version = PW_VERSION_REGISTRY_EVENTS,
    .global = nullptr,
    .global_remove =
        [](void* data, std::uint32_t id) {
            // The reliable sign that the desktop stopped the cast: when the compositor ends,
            // the stream itself only pauses.
            if (id == self(data).node) {
                self(data).end("Die Quelle der Bildschirmaufnahme ist verschwunden");
            }
        },
};

}  // namespace

PipeWireStream::PipeWireStream(UniqueFd remote, std::uint32_t node, EndedHandler ended,
                               int maxFrameRate)
    : impl_(std::make_unique<Impl>(*this, std::move(ended), node, std::max(maxFrameRate, 0))) {
    initPipeWire();
    Impl& s = *impl_;
    const auto fail = [&](const std::string& message) {
        s.destroy();
        throw Error(message);
    };
    s.loop = pw_thread_loop_new("rimglow-capture", nullptr);
    s.context =
        s.loop != nullptr ? pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0) : nullptr;
    if (s.context == nullptr || pw_thread_loop_start(s.loop) < 0) {
        fail("PipeWire konnte nicht gestartet werden");
    }
    int connectError = 0;
    int result = -ENOMEM;
    {
        const LoopLock lock(s.loop);
        // The core owns the remote from here on, also when connecting fails.
        s.core = remote ? pw_context_connect_fd(s.context, remote.release(), nullptr, 0)
                        : pw_context_connect(s.context, nullptr, 0);
        if (s.core == nullptr) {
            connectError = errno;
        } else {
            pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
            s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
            pw_registry_add_listener(s.registry, &s.registryListener, &kRegistryEvents, &s);
            s.stream =
                pw_stream_new(s.core, "Rimglow",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            if (s.stream != nullptr) {
                pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);
                std::array<std::uint8_t, 2048> memory{};
                spa_pod_builder builder{};
                spa_pod_builder_init(&builder, memory.data(), memory.size());
                const spa_pod* params[2] = {};
                const int count = enumFormats(builder, s.maxFrameRate, params);
                result = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node,
                                           static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                        PW_STREAM_FLAG_MAP_BUFFERS),
                                           params, static_cast<std::uint32_t>(count));
            }
        }
    }
    if (s.core == nullptr) {
        fail(std::string("Keine Verbindung zu PipeWire: ") + std::strerror(connectError));
    }
    if (result < 0) {
        fail(std::string("Der PipeWire-Datenstrom konnte nicht geöffnet werden: ") +
             spa_strerror(result));
    }
}

PipeWireStream::~PipeWireStream() {
    impl_->destroy();
}

void PipeWireStream::setMaxFrameRate(int fps) {
    Impl& s = *impl_;
    fps = std::max(fps, 0);
    const LoopLock lock(s.loop);
    if (fps != s.maxFrameRate && s.stream != nullptr) {
        s.maxFrameRate = fps;
        std::array<std::uint8_t, 2048> memory{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, memory.data(), memory.size());
        const spa_pod* params[2] = {};
        const int count = enumFormats(builder, fps, params);
        // New formats on a connected stream: the link negotiates its format again.
        pw_stream_update_params(s.stream, params, static_cast<std::uint32_t>(count));
    }
}

bool PipeWireStream::readNewest(const std::function<void(const FrameView&)>& read) {
    const LoopLock lock(impl_->loop);
    return impl_->read(impl_->newest, read);
}

bool PipeWireStream::pin() {
    Impl& s = *impl_;
    const LoopLock lock(s.loop);
    s.drop(s.pinned);
    s.pinned = s.newest;
    return s.pinned.valid();
}

bool PipeWireStream::readPinned(const std::function<void(const FrameView&)>& read) {
    const LoopLock lock(impl_->loop);
    return impl_->read(impl_->pinned, read);
}

void PipeWireStream::unpin() {
    Impl& s = *impl_;
    const LoopLock lock(s.loop);
    s.drop(s.pinned);
}

}  // namespace rimglow::platform::wayland

namespace rimglow::platform::wayland {

std::optional<std::chrono::steady_clock::time_point> PipeWireStream::firstFrameTime() const {
    if (frames_.load(std::memory_order_acquire) == 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(firstFrame_.load(std::memory_order_relaxed)));
}

}  // namespace rimglow::platform::wayland
