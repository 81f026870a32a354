// Test-only: preloaded into KWin 5.27 (Debian 12) started with its virtual backend by the
// headless KDE test desktop, never into anything a user runs.
//
// KWin records a frame of a monitor's screencast when the output announces a change
// (Output::outputChange) after a repaint. Its DRM and nested backends announce it; the virtual
// backend does not, so a portal screencast of the virtual monitor negotiates, streams and never
// delivers a buffer. This library remembers the output that the compositor looked up for the
// frame being painted (Compositor::findOutput) and announces a change of the whole output from
// ItemRendererOpenGL::endFrame, just before the real one releases the output's framebuffer,
// which the screencast copies from.
//
// A consumer that asks for fewer frames than the output paints gets a held-back frame later
// from a timer, outside painting; the virtual backend then copies from whatever framebuffer is
// bound, and with none KWin crashes in GLFramebuffer::blitFromFramebuffer. So around
// AbstractEglBackend::textureForOutput the last output framebuffer is bound when none is.
//
// All of these are exported from libkwin.so.5, so definitions here take their place for the
// direct calls and the virtual ones alike. No Qt or KWin headers: a QRegion is one pointer,
// built and destroyed through Qt's exported functions; a QRect is x1, y1, x2, y2.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* current_output = nullptr;  // found for the frame being painted
void* last_output_fb = nullptr;  // the output's framebuffer in the last painted frame

template <class F>
F resolve(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "rimglow kwin shim: %s missing\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

using CurrentFramebuffer = void* (*)();
CurrentFramebuffer currentFramebuffer() {
    static const auto f =
        resolve<CurrentFramebuffer>(RTLD_DEFAULT, "_ZN4KWin13GLFramebuffer18currentFramebufferEv");
    return f;
}

}  // namespace

extern "C" {

// KWin::Output* KWin::Compositor::findOutput(KWin::RenderLoop*) const
__attribute__((visibility("default"))) void* _ZNK4KWin10Compositor10findOutputEPNS_10RenderLoopE(
    const void* self, void* loop) {
    using Real = void* (*)(const void*, void*);
    static const auto real =
        resolve<Real>(RTLD_NEXT, "_ZNK4KWin10Compositor10findOutputEPNS_10RenderLoopE");
    void* output = real(self, loop);
    if (output != nullptr) {
        current_output = output;
    }
    return output;
}

// void KWin::ItemRendererOpenGL::endFrame()
__attribute__((visibility("default"))) void _ZN4KWin18ItemRendererOpenGL8endFrameEv(void* self) {
    using Real = void (*)(void*);
    using RegionCtor = void (*)(void*, const int*, int);
    using RegionDtor = void (*)(void*);
    using OutputChange = void (*)(void*, const void*);
    static const auto real = resolve<Real>(RTLD_NEXT, "_ZN4KWin18ItemRendererOpenGL8endFrameEv");
    static const auto regionCtor =
        resolve<RegionCtor>(RTLD_DEFAULT, "_ZN7QRegionC1ERK5QRectNS_10RegionTypeE");
    static const auto regionDtor = resolve<RegionDtor>(RTLD_DEFAULT, "_ZN7QRegionD1Ev");
    static const auto outputChange =
        resolve<OutputChange>(RTLD_DEFAULT, "_ZN4KWin6Output12outputChangeERK7QRegion");
    void* output = current_output;
    current_output = nullptr;  // offscreen renders that follow belong to no output
    if (output != nullptr) {
        last_output_fb = currentFramebuffer()();
        void* region[1] = {nullptr};
        const int everything[4] = {0, 0, 16383, 16383};
        regionCtor(region, everything, 0 /* QRegion::Rectangle */);
        outputChange(output, region);
        regionDtor(region);
    }
    real(self);
}

// std::shared_ptr<KWin::GLTexture> KWin::AbstractEglBackend::textureForOutput(KWin::Output*)
// const, its result returned through a hidden first pointer.
__attribute__((visibility("default"))) void*
_ZNK4KWin18AbstractEglBackend16textureForOutputEPNS_6OutputE(void* result, const void* self,
                                                             void* output) {
    using Real = void* (*)(void*, const void*, void*);
    using Push = void (*)(void*);
    using Pop = void* (*)();
    static const auto real =
        resolve<Real>(RTLD_NEXT, "_ZNK4KWin18AbstractEglBackend16textureForOutputEPNS_6OutputE");
    static const auto push =
        resolve<Push>(RTLD_DEFAULT, "_ZN4KWin13GLFramebuffer15pushFramebufferEPS0_");
    static const auto pop = resolve<Pop>(RTLD_DEFAULT, "_ZN4KWin13GLFramebuffer14popFramebufferEv");
    if (currentFramebuffer()() == nullptr && last_output_fb != nullptr) {
        push(last_output_fb);
        real(result, self, output);
        pop();
        return result;
    }
    return real(result, self, output);
}

}  // extern "C"
