#pragma once
// A sound file decoded to interleaved 32-bit floats at the rate and channel count asked for,
// as fast as it is pulled: the sound a recording carries beside its frames. GStreamer's
// threads decode, the caller's thread pulls.
#include <memory>
#include <string>
#include <vector>

class ofSoundFileDecoder {
  public:
    enum class Pull { SAMPLES, WAITING, ENDED, FAILED };

    ofSoundFileDecoder();
    ~ofSoundFileDecoder();
    ofSoundFileDecoder(const ofSoundFileDecoder&) = delete;
    ofSoundFileDecoder& operator=(const ofSoundFileDecoder&) = delete;

    // Starts decoding; false with the reason.
    bool open(const std::string& path, int rate, int channels, std::string* error);
    // Waits at most timeoutMs and appends what was decoded to *samples. FAILED says why in
    // *problem. ENDED and FAILED close the decoder.
    Pull pull(std::vector<float>* samples, int timeoutMs, std::string* problem);
    void close();

  private:
    struct Pipeline;
    std::unique_ptr<Pipeline> pipeline_;
};
