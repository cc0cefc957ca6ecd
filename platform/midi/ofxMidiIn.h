#pragma once
// MIDI input on the ALSA sequencer and JACK, through RtMidi. Messages reach a listener on
// RtMidi's own thread. Knows nothing of what the messages mean.
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class ofxMidiApi { alsa, jack };

const char* ofxMidiApiName(ofxMidiApi api);

// A message of one to three bytes: channel messages and the real-time clock, start, continue
// and stop (SysEx, time code and active sensing are never delivered).
struct ofxMidiMessage {
    unsigned char bytes[3] = {0, 0, 0};
    size_t size = 0;
    // When it arrived, in seconds on the steady clock.
    double seconds = 0;
};

class ofxMidiIn {
  public:
    using Listener = std::function<void(const ofxMidiMessage&)>;

    ofxMidiIn();
    ~ofxMidiIn();
    ofxMidiIn(const ofxMidiIn&) = delete;
    ofxMidiIn& operator=(const ofxMidiIn&) = delete;

    // A port others connect to, named `portName` in a client named `clientName`.
    bool openVirtual(ofxMidiApi api, const std::string& clientName, const std::string& portName,
                     Listener listener, std::string* error);
    // Connects to the existing output port with this full name ("client:port" as listed).
    bool openPort(ofxMidiApi api, const std::string& clientName, const std::string& source,
                  const std::string& portName, Listener listener, std::string* error);
    void close();

    // The ports this open client could connect to, by full name, asked through the client it
    // already has (a new client each time would make JACK rebuild its graph). False with the
    // reason when it is not open or its system went away.
    bool listPorts(std::vector<std::string>* names, std::string* error);

  private:
    bool begin(ofxMidiApi api, const std::string& clientName, Listener listener, std::string* error);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The ports of this system one could connect to, by full name. False with the reason when the
// system is not running (no ALSA sequencer device, no JACK server).
bool ofxMidiListInPorts(ofxMidiApi api, std::vector<std::string>* names, std::string* error);
