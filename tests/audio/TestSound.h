#pragma once
// Sound for the audio tests, made sample by sample: a click track (short 1 kHz knocks that
// die away within 50 ms over a faint noise floor, as a room has), tone bursts, and WAV files.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsound {

// A noise floor near 80 dB below full scale (under the analysis's silence, so the sound does
// not start with an onset): the same numbers every time.
inline std::vector<float> noiseFloor(double seconds, int rate) {
    std::vector<float> samples(size_t(seconds * rate));
    uint32_t state = 12345;
    for (float& s : samples) {
        state = state * 1103515245u + 12345u;
        s = float((int((state >> 8) % 2001) - 1000) * 2e-7);
    }
    return samples;
}

// Adds a click at each beat from `from` seconds for `count` beats.
inline void addClicks(std::vector<float>* samples, int rate, double bpm, double from, int count) {
    const int length = rate / 20;
    for (int beat = 0; beat < count; ++beat) {
        const long start = std::lround((from + beat * 60.0 / bpm) * rate);
        for (int i = 0; i < length && start + i < long(samples->size()); ++i)
            (*samples)[size_t(start + i)] +=
                float(0.8 * std::sin(2 * M_PI * 1000 * i / rate) * std::exp(-double(i) / (0.01 * rate)));
    }
}

// Adds a steady tone from `from` for `seconds`.
inline void addTone(std::vector<float>* samples, int rate, double hz, double from, double seconds, double amplitude = 0.5) {
    const long start = std::lround(from * rate);
    for (long i = 0; i < long(seconds * rate) && start + i < long(samples->size()); ++i)
        (*samples)[size_t(start + i)] += float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
}

// A 16-bit WAV file with the samples in every channel.
inline void writeWav(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(samples.size() * size_t(channels) * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples) {
        const int16_t v = int16_t(std::lround(std::fmax(-1.0, std::fmin(1.0, double(s))) * 32767));
        for (int c = 0; c < channels; ++c) out.write(reinterpret_cast<const char*>(&v), 2);
    }
}

// The centre of band b (0-based) of the analysis's eight, log-spaced from 40 Hz to 16 kHz.
inline double bandCentreHz(int b) { return 40 * std::pow(400.0, double(b + 1) / 9); }

} // namespace testsound
