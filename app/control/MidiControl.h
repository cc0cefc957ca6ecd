#pragma once
// MIDI for live control: an input port "Kelvane" on each MIDI system that runs, and, with a
// name, connections to every input port whose name holds it, also ports that appear later.
// Receiver threads only queue the raw messages; the main thread takes them between frames.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ofxMidiIn.h"

namespace control {

class MidiControl {
  public:
    ~MidiControl();

    // Opens the ports; one line for each system that does not run. False when none does.
    bool setup(const std::string& connectName);
    void close();

    // Moves what arrived into *out (cleared first); false when nothing did.
    bool take(std::vector<ofxMidiMessage>* out);
    // Lines the watcher has for the log (connections made and lost), taken by the main thread.
    bool takeNews(std::vector<std::string>* out);
    // Messages dropped because the queue was full, since the last call (the receiver threads
    // count, the main thread reports).
    int takeDropped() { return dropped_.exchange(0); }

  private:
    void receive(const ofxMidiMessage& message);
    void watch();
    void connectMatching(ofxMidiApi api, ofxMidiIn& lister);

    static constexpr size_t capacity = 4096;
    std::mutex mutex_;
    std::vector<ofxMidiMessage> pending_;
    std::vector<std::string> news_;
    std::atomic<bool> hasPending_{false};
    std::atomic<int> dropped_{0};

    std::vector<std::unique_ptr<ofxMidiIn>> virtualPorts_;
    std::vector<ofxMidiApi> running_;
    std::string connectName_;
    // Connections to other ports, by system and full port name.
    std::map<std::pair<int, std::string>, std::unique_ptr<ofxMidiIn>> connections_;
    std::thread watcher_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

} // namespace control
