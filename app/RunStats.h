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

class RunStats {
  public:
    using Clock = std::chrono::steady_clock;

    void start(Clock::time_point now);
    void frameProcessed() { ++framesProcessed_; }
    void frameDrawn() { ++framesDrawn_; }
    void addUpdateTime(double milliseconds) { updateTimes_.add(milliseconds); }
    void addDrawTime(double milliseconds) { drawTimes_.add(milliseconds); }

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
};
