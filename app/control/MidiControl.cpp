/*
 * Opens an input port on ALSA and on JACK and gathers their messages for the main thread. The
 * ports' callbacks append to pending_ under mutex_, and take() swaps the whole list out. With a
 * name to connect to, a watcher thread lists the ports every 500 ms, connects new matches and
 * forgets those that went. connections_ has no lock: setup() uses it before the watcher starts,
 * and close() after it has ended.
 */
#include "MidiControl.h"

#include <chrono>

#include "ofLog.h"

namespace control {

namespace {

constexpr const char* portName = "Kelvane";
// How often the watcher looks for ports that appeared or went.
constexpr auto watchPeriod = std::chrono::milliseconds(500);

// Keeps connectMatching() from connecting the program to its own ports. The 7 is the length of
// "Kelvane", so it must change along with the name; a shorter port name simply does not match.
bool isOurs(const std::string& port) { return port.compare(0, 7, "Kelvane") == 0; }

} // namespace

MidiControl::~MidiControl() { close(); }

bool MidiControl::setup(const std::string& connectName) {
    connectName_ = connectName;
    for (ofxMidiApi api : {ofxMidiApi::alsa, ofxMidiApi::jack}) {
        auto in = std::make_unique<ofxMidiIn>();
        std::string error;
        if (!in->openVirtual(api, portName, portName, [this](const ofxMidiMessage& m) { receive(m); },
                             &error)) {
            ofLogNotice() << "MIDI: no " << ofxMidiApiName(api) << " port: " << error;
            continue;
        }
        ofLogNotice() << "MIDI: input port \"" << portName << "\" open on " << ofxMidiApiName(api);
        // Both lists grow together, so running_[i] is the system of virtualPorts_[i];
        // connectMatching() is called with such pairs.
        virtualPorts_.push_back(std::move(in));
        running_.push_back(api);
    }
    if (running_.empty()) {
        ofLogError() << "MIDI: neither the ALSA sequencer nor a JACK server is running, so there "
                        "is no MIDI input";
        return false;
    }
    if (!connectName_.empty()) {
        // The first pass runs on the caller's thread, so matching ports already there are tried
        // before setup() returns.
        for (size_t i = 0; i < running_.size(); ++i) connectMatching(running_[i], *virtualPorts_[i]);
        watcher_ = std::thread([this] { watch(); });
    }
    return true;
}

void MidiControl::close() {
    if (watcher_.joinable()) {
        {
            // Set under the mutex, so the watcher cannot miss the signal between testing stopping_
            // and going to sleep. The join must come before the ports are cleared, since the
            // watcher uses them.
            std::lock_guard<std::mutex> lock(stopMutex_);
            stopping_ = true;
        }
        stopSignal_.notify_all();
        watcher_.join();
    }
    connections_.clear();
    virtualPorts_.clear();
}

void MidiControl::receive(const ofxMidiMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() >= capacity) { // a flood: the newest are dropped, and counted
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    pending_.push_back(message);
    hasPending_.store(true, std::memory_order_release);
}

bool MidiControl::take(std::vector<ofxMidiMessage>* out) {
    out->clear();
    if (!hasPending_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The receivers get the emptied vector back with its storage, so the two buffers take turns.
    // *out must be empty here, or old messages would be queued again.
    out->swap(pending_);
    hasPending_.store(false, std::memory_order_relaxed);
    return !out->empty();
}

bool MidiControl::takeNews(std::vector<std::string>* out) {
    out->clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (news_.empty()) return false;
    out->swap(news_);
    return true;
}

void MidiControl::watch() {
    std::unique_lock<std::mutex> lock(stopMutex_);
    while (!stopSignal_.wait_for(lock, watchPeriod, [this] { return stopping_; })) {
        // Unlocked while the ports are listed, so close() can set stopping_ without waiting for
        // the pass.
        lock.unlock();
        for (size_t i = 0; i < running_.size(); ++i) connectMatching(running_[i], *virtualPorts_[i]);
        lock.lock();
    }
}

void MidiControl::connectMatching(ofxMidiApi api, ofxMidiIn& lister) {
    std::vector<std::string> names;
    std::string error;
    if (!lister.listPorts(&names, &error)) return;
    const int system = static_cast<int>(api);
    // Ports that went: forget them, so they are connected again when they come back.
    for (auto it = connections_.begin(); it != connections_.end();) {
        bool present = false;
        for (const std::string& name : names) present = present || (it->first.first == system && name == it->first.second);
        // The names come from one system only, so a pass over ALSA must leave the JACK connections
        // alone.
        if (it->first.first != system || present) {
            ++it;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        news_.push_back("MIDI: \"" + it->first.second + "\" went away");
        it = connections_.erase(it);
    }
    for (const std::string& name : names) {
        if (isOurs(name) || name.find(connectName_) == std::string::npos) continue;
        if (connections_.count({system, name})) continue;
        auto in = std::make_unique<ofxMidiIn>();
        // A port that fails to open is not stored, so the watcher tries it again on its next pass.
        if (!in->openPort(api, portName, name, portName, [this](const ofxMidiMessage& m) { receive(m); },
                          &error))
            continue;
        connections_[{system, name}] = std::move(in);
        std::lock_guard<std::mutex> lock(mutex_);
        news_.push_back("MIDI: connected \"" + name + "\" (" + ofxMidiApiName(api) + ")");
    }
}

} // namespace control
