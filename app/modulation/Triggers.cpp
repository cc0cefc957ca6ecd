/*
 * Keeps the list of triggers and works out which of them fall due on each advance. A change to the
 * list moves the generation on, so a caller working through the due positions can tell that they
 * may no longer match. advance rebuilds those positions from scratch, in list order, and runs no
 * command itself.
 */
#include "Triggers.h"

#include <algorithm>

namespace modulation {

// Compares with triggerEventAddress's own strings, so the two directions cannot disagree; without
// a match *event keeps its value.
bool triggerEventOf(const std::string& address, TriggerEvent* event) {
    for (TriggerEvent e : {TriggerEvent::ONSET, TriggerEvent::BEAT, TriggerEvent::AUDIO_BEAT})
        if (address == triggerEventAddress(e)) {
            *event = e;
            return true;
        }
    return false;
}

std::string triggerEventAddress(TriggerEvent event) {
    switch (event) {
    case TriggerEvent::ONSET: return "/kelvane/audio/onset";
    case TriggerEvent::BEAT: return "/kelvane/beat";
    case TriggerEvent::AUDIO_BEAT: return "/kelvane/audio/beat";
    }
    return {};
}

bool Triggers::add(Trigger trigger) {
    if (list_.size() >= maxTriggers || trigger.every < 1) return false;
    trigger.seen = 0;
    list_.push_back(std::move(trigger));
    ++generation_;
    return true;
}

void Triggers::replace(const std::vector<Trigger>& triggers) {
    list_.assign(triggers.begin(), triggers.begin() + static_cast<long>(std::min(triggers.size(), maxTriggers)));
    for (Trigger& t : list_) t.seen = 0;
    ++generation_;
}

bool Triggers::remove(size_t index) {
    if (index >= list_.size()) return false;
    list_.erase(list_.begin() + static_cast<long>(index));
    ++generation_;
    return true;
}

void Triggers::advance(bool onset, bool beat, bool audioBeat) {
    due_.clear();
    for (size_t i = 0; i < list_.size(); ++i) {
        Trigger& t = list_[i];
        const bool happened = t.event == TriggerEvent::ONSET  ? onset
                              : t.event == TriggerEvent::BEAT ? beat
                                                              : audioBeat;
        if (!happened) continue;
        // The count is tested before it goes up: with every = 3 the first, fourth and seventh
        // events are due.
        if (t.seen++ % t.every == 0) due_.push_back(i);
    }
}

} // namespace modulation
