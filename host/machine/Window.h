// --window: the screen shown live in an SDL2 window, 50 times a second of
// real time, while the run goes on (SDL_VIDEODRIVER chooses the driver;
// "offscreen" and "dummy" need no display). It takes no keyboard; closing
// it ends the run.
//
// Two threads meet here. The emulation thread offers the screen at the end
// of each emulated frame; when the window wants a picture (one is due every
// 20 ms) the offer copies the RAM and the chips' state, and nothing else is
// done. The thread that opened the window (SDL wants its video on one
// thread) draws the copy, shows it and reads the window's events.
#ifndef DUOSLOT_HOST_MACHINE_WINDOW_H
#define DUOSLOT_HOST_MACHINE_WINDOW_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/machine/Screen.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace machine {

class ScreenWindow {
public:
    static constexpr uint32_t kFramesPerSecond = 50;

    ScreenWindow() = default;
    ~ScreenWindow();  // closes the window
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    // Opens the window, titled title. False with *error saying why.
    bool Open(const std::string& title, std::string* error);

    // The emulation thread, at the end of an emulated frame.
    void Offer(const Screen& screen, const uint8_t* ram) {
        if (wanted_.load(std::memory_order_relaxed)) Take(screen, ram);
    }
    // The window was closed: the run is to end.
    bool Closed() const { return closed_.load(std::memory_order_relaxed); }

    // The opening thread: shows pictures until Stop is called.
    void Serve();
    // From any thread: Serve returns.
    void Stop();
    void Close();

    uint64_t Shown() const { return shown_; }

private:
    void Take(const Screen& screen, const uint8_t* ram);
    void Show(const Picture& picture);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t textureWidth_ = 0, textureHeight_ = 0;
    uint64_t shown_ = 0;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> closed_{false};

    // Under mutex_: the copy the emulation thread hands over.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool fresh_ = false;  // a copy not yet shown
    Screen screen_;
    std::vector<uint8_t> ram_;
};

}  // namespace machine

#endif
