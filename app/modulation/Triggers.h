#pragma once
// Commands the music runs: on each onset the sound analysis finds, on every Nth beat of the
// tempo, or on every Nth beat the sound's beat tracker places, one command (a preset recall,
// /kelvane/clear, any address but the triggers' own) runs between frames, in the frame the
// event falls in.
#include <cstddef>
#include <string>
#include <vector>

#include "Command.h"

namespace modulation {

enum class TriggerEvent { ONSET, BEAT, AUDIO_BEAT };

struct Trigger {
    TriggerEvent event = TriggerEvent::BEAT;
    long every = 1; // the Nth event, from the first
    control::Command command;
    long seen = 0;  // events so far
};

// "/kelvane/audio/onset", "/kelvane/beat", "/kelvane/audio/beat"; false for any other.
bool triggerEventOf(const std::string& address, TriggerEvent* event);
std::string triggerEventAddress(TriggerEvent event);

class Triggers {
  public:
    static constexpr size_t maxTriggers = 16;

    Triggers() { due_.reserve(maxTriggers); }
    bool add(Trigger trigger);
    bool remove(size_t index);
    void clear() {
        list_.clear();
        ++generation_;
    }
    // A preset's triggers in place of these.
    void replace(const std::vector<Trigger>& triggers);
    // Moves on at every change of the list: a command that changed it (a recall) ends the
    // running of the frame's due ones.
    long generation() const { return generation_; }
    const std::vector<Trigger>& list() const { return list_; }

    // This frame's events: finds the triggers due (no allocation).
    void advance(bool onset, bool beat, bool audioBeat);
    // The positions of the triggers due this frame, in order.
    const std::vector<size_t>& due() const { return due_; }

  private:
    std::vector<Trigger> list_;
    std::vector<size_t> due_;
    long generation_ = 0;
};

} // namespace modulation
