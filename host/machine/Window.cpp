/*
 * Shows the emulated screen in an SDL window at a fixed pace while another thread runs the
 * machine. Serve raises wanted_ once a tick; the next Offer sees it and has Take copy the screen
 * and RAM under mutex_, then wake Serve. Serve renders that copy under the lock and shows it
 * outside. Closing the window only sets closed_, and Serve goes on until Stop is called. Open must
 * come before Serve and before the first offer, as it sizes the RAM copy.
 */
#include "host/machine/Window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>

#include "host/machine/Machine.h"

namespace machine {

namespace {

using Clock = std::chrono::steady_clock;

// 1000000 / 50 gives a tick of 20000 microseconds.
constexpr auto kFrameTime = std::chrono::microseconds(1000000 / ScreenWindow::kFramesPerSecond);

}  // namespace

ScreenWindow::~ScreenWindow() {
    Close();
}

bool ScreenWindow::Open(const std::string& title, std::string* error) {
    // SDL would otherwise take SIGINT and SIGTERM for its event queue, and
    // Ctrl-C would no longer end the run as the host ends it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640,
                               400, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    // If no default renderer can be had, the software one is tried. The test after it also catches
    // a window that failed, as renderer_ is then still null.
    if (window_ != nullptr && renderer_ == nullptr)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        *error = std::string("cannot open the window: ") + SDL_GetError();
        Close();
        return false;
    }
    // Take copies kRamSize bytes into this buffer without resizing it.
    ram_.assign(kRamSize, 0);
    return true;
}

void ScreenWindow::Close() {
    // Each object is destroyed before the one it was made from: texture, renderer, window.
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    bool opened = window_ != nullptr;
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    // SDL_WasInit covers an Open that started the video subsystem but got no window.
    if (opened || SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void ScreenWindow::Take(const Screen& screen, const uint8_t* ram) {
    std::lock_guard<std::mutex> lock(mutex_);
    screen_ = screen;
    std::copy(ram, ram + kRamSize, ram_.begin());
    fresh_ = true;
    // One request yields one copy: until Serve asks again, an offer costs a single atomic load.
    // Relaxed order is enough because the data itself passes under mutex_.
    wanted_.store(false, std::memory_order_relaxed);
    changed_.notify_one();
}

void ScreenWindow::Stop() {
    // Setting the flag under the lock keeps the wake-up from falling between Serve's test of stop_
    // and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_one();
}

// Each tick asks for the next frame and shows it when it comes within the
// tick: a run paced to real time delivers one every 20 ms, a faster one at
// once.
void ScreenWindow::Serve() {
    auto tick = Clock::now();
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
                closed_.store(true, std::memory_order_relaxed);
        }
        // Counted from the last tick and not from now, so small delays don't add up.
        tick += kFrameTime;
        Picture picture;
        bool show = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wanted_.store(true, std::memory_order_relaxed);
            // When no frame comes in time wanted_ stays set, and a later tick shows the frame that
            // answers it.
            changed_.wait_until(lock, tick, [this] { return stop_ || fresh_; });
            if (stop_) return;
            if (fresh_) {
                // Rendered under the lock, since Take writes both screen_ and ram_. Show runs
                // after it is released, so a slow display doesn't hold up the emulation thread.
                picture = screen_.Render(ram_.data());
                show = true;
                fresh_ = false;
            }
        }
        if (show) Show(picture);
        auto now = Clock::now();
        // A frame that came early waits out the rest of its tick, and only Stop cuts this short.
        if (now < tick) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_until(lock, tick, [this] { return stop_; })) return;
        } else if (now - tick > kFrameTime) {
            tick = now;  // fell behind (a slow display): no burst to catch up
        }
    }
}

void ScreenWindow::Show(const Picture& picture) {
    // The texture is kept from picture to picture and made anew only when the size changes. An
    // empty picture leaves none, and the window is just cleared to black.
    if (picture.width != textureWidth_ || picture.height != textureHeight_) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        textureWidth_ = picture.width;
        textureHeight_ = picture.height;
        if (picture.width > 0 && picture.height > 0) {
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                  int(picture.width), int(picture.height));
            // Scaled to the window, keeping its shape.
            SDL_RenderSetLogicalSize(renderer_, int(picture.width), int(picture.height));
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture_ != nullptr) {
        // The pitch is three bytes a pixel with no padding: a row 640 wide takes 1920 bytes.
        SDL_UpdateTexture(texture_, nullptr, picture.rgb.data(), int(picture.width * 3));
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer_);
    ++shown_;
}

}  // namespace machine
