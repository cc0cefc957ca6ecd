#pragma once
// Frame counts and update / draw times of a run, summed up once a period. Times live in
// fixed rings, so taking them costs no allocation per frame.
#include <array>
#include <chrono>
#include <cstddef>
#include <string>

// The durations of one period; the latest `capacity` of them when more arrive.
class FrameTimes {
  public:
    static constexpr size_t capacity = 2048;

    void add(double milliseconds);
    void clear();
    size_t count() const { return count_; }
    // The middle one of the kept durations (the upper middle of an even count); 0 when none.
    double median();
    // The longest duration of the period, kept or not; 0 when none.
    double worst() const { return worst_; }

  private:
    std::array<double, capacity> times_;
    std::array<double, capacity> scratch_;
    size_t next_ = 0;
    size_t count_ = 0;
    double worst_ = 0;
};

// Where a frame's time goes, in milliseconds: the parts add up to the period.
struct FrameParts {
    double sourceWait = 0; // update waiting for the source's next frame
    double update = 0;     // the rest of update: control, field, chain, commit, hand-over
    double upload = 0;     // the picture to the texture
    double draw = 0;       // picture, panels and overlays
    double present = 0;
    double output = 0; // the output window's frame
    double events = 0; // between-frames calls and events
    double idle = 0;   // waiting for the next refresh
    double period = 0;
};

class RunStats {
  public:
    using Clock = std::chrono::steady_clock;

    void start(Clock::time_point now);
    void frameProcessed() { ++framesProcessed_; }
    void frameDrawn() { ++framesDrawn_; }
    void addUpdateTime(double milliseconds) { updateTimes_.add(milliseconds); }
    void addDrawTime(double milliseconds) { drawTimes_.add(milliseconds); }

    // One whole frame's parts.
    void addFrameParts(const FrameParts& parts);
    // The period's mean frame, part by part (call before report(), which starts the next
    // period); empty when no whole frame was timed.
    std::string partsReport() const;

    // True once a second has passed since the period began.
    bool isPeriodOver(Clock::time_point now) const;
    // True when the period holds anything to report.
    bool hasFrames() const { return updateTimes_.count() > 0 || drawTimes_.count() > 0; }
    // One line for the log about the period up to now; starts the next period.
    std::string report(Clock::time_point now);

  private:
    Clock::time_point periodStart_;
    long framesProcessed_ = 0;
    long framesDrawn_ = 0;
    FrameTimes updateTimes_;
    FrameTimes drawTimes_;
    FrameParts partSums_;
    long partFrames_ = 0;
};
