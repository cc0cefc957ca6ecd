#pragma once
// The status line at the control window's bottom-right corner (never on the output, in takes or
// streams): frames per second and where a frame's time goes, the REC / stream / OSC / MIDI /
// blackout / freeze states, and the last warning or error for a few seconds. Its text is
// made in fixed buffers twice a second; nothing per frame allocates.
#include <chrono>
#include <cstdio>

#include "LastWarning.h"
#include "output/OutputPicture.h"
#include "output/Streams.h"
#include "output/Takes.h"

namespace stage {

class StatusLine {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds warningTime{6};

    // What the states are read from; the ports and MIDI as the command line opened them.
    struct Sources {
        const Takes* takes = nullptr;
        const Streams* streams = nullptr;
        const OutputPicture* output = nullptr;
        int oscPort = 0;
        bool midi = false;
    };

    StatusLine() = default;
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // In a window: the overlay and the log's watch; shown from the start or after F3.
    void setup(const Sources& sources, bool shown);
    void close();
    void toggle() { shown_ = !shown_; }
    bool shown() const { return shown_; }

    // Once a frame: the last whole frame's parts in milliseconds.
    void addFrame(double period, double sourceWait, double update, double draw, double present, Clock::time_point now);

  private:
    void draw();

    Sources sources_;
    bool shown_ = false;
    int overlay_ = -1;
    LastWarning lastWarning_;
    LastWarning::Message message_;
    // Sums since the figures were last written.
    int frames_ = 0;
    double period_ = 0, wait_ = 0, update_ = 0, draw_ = 0, present_ = 0;
    Clock::time_point since_{};
    char figures_[128] = "-- fps";
    char rec_[32] = "REC";
    char streams_[32] = "STREAM";
    char osc_[32] = "OSC";
};

} // namespace stage
