#pragma once
// Sound in through GStreamer: the default device (PulseAudio's, which PipeWire serves too, or
// ALSA's), a JACK client, or a file any installed decoder reads. Samples arrive mono, as
// 32-bit floats at the rate asked for, whatever the source gives; GStreamer's threads capture
// and decode, the caller's thread pulls.
#include <memory>
#include <string>
#include <vector>

struct ofSoundSource {
    enum class Kind { DEVICE, JACK, FILE };
    Kind kind = Kind::DEVICE;
    std::string path;                   // FILE
    std::string clientName = "Kelvane"; // JACK: the client's name; its port is "in_audio_1"

    // "the default sound input", "JACK client \"Kelvane\"", "\"song.wav\"".
    std::string describe() const;
};

class ofSoundInput {
  public:
    enum class Pull { SAMPLES, WAITING, ENDED, FAILED };

    ofSoundInput();
    ~ofSoundInput();
    ofSoundInput(const ofSoundInput&) = delete;
    ofSoundInput& operator=(const ofSoundInput&) = delete;

    // Starts capturing or decoding. `paced`: a file plays at its own speed (as a device
    // would); otherwise it is decoded as fast as it is pulled. With a `keepRate`, the same
    // sound also comes as it is to be kept (recorded): interleaved, at that rate with
    // `keepChannels`. False with the reason.
    bool open(const ofSoundSource& source, int rate, bool paced, std::string* error, int keepRate = 0,
              int keepChannels = 0);
    // Waits at most timeoutMs for samples and appends them to *samples, and the sound to keep
    // that has come to *kept (when opened with it). FAILED and ENDED say why in *problem; the
    // input is closed then.
    Pull pull(std::vector<float>* samples, int timeoutMs, std::string* problem, std::vector<float>* kept = nullptr);
    void close();
    bool isOpen() const;

  private:
    struct Pipeline;
    std::unique_ptr<Pipeline> pipeline_;
};
