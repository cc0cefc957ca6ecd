#pragma once
// No accidental end: while the show is on (a take or a stream runs, or the output window is
// open) the first Escape only asks, on the control window, and a second one within three
// seconds ends the run. Otherwise Escape ends it at once, as it always has.
#include <chrono>

namespace stage {

class EscapeGuard {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds confirmTime{3};
    static constexpr const char* prompt = "Press Escape again to end the show";

    EscapeGuard() = default;
    ~EscapeGuard();
    EscapeGuard(const EscapeGuard&) = delete;
    EscapeGuard& operator=(const EscapeGuard&) = delete;

    // In a window: draws the prompt on the control window while it asks.
    void start();
    void stop();

    // One Escape; true when the run ends on it.
    bool escapePressed(bool showOn, Clock::time_point now);
    bool asking(Clock::time_point now) const;

  private:
    void drawPrompt() const;

    Clock::time_point askedAt_{};
    bool asked_ = false;
    int overlay_ = -1;
};

} // namespace stage
