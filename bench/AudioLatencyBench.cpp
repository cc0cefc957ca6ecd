// From a click entering the JACK input to the first frame whose routed control changed, on
// real parts, one run: a JACK server of the bench's own (the dummy back end, its default
// period), the built program with `--audio jack`, `--osc` and `--osc-feedback` on a live test
// picture at 60 frames a second, a route from the sound's level to Input mode (depth 6: a
// click steps it up, silence brings it back to 0), and a JACK client of the bench that writes
// one click into the program's input. The click's time is the start of the JACK cycle that
// carries it; the frame's is the arrival of the feedback message its update sends when the
// routed control changed (loopback OSC: tens of microseconds more). Both on JACK's clock.
//
// BM_ClickToRoutedFrame reports the mean of the clicks (manual time) and the counters
// frame_ms and audio_ms (the periods), goal_ms (their sum, the goal), max_ms and median_ms.
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <lo/lo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "JackServer.h"
#include "Process.h"

namespace {

using namespace std::chrono_literals;

// A JACK client writing one click (50 ms of a decaying 1 kHz knock) when asked; the cycle's
// start on JACK's clock is kept.
class ClickPlayer {
  public:
    ClickPlayer() {
        client_ = jack_client_open("ClickPlayer", JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        const int rate = int(jack_get_sample_rate(client_));
        for (int i = 0; i < rate / 20; ++i)
            click_.push_back(float(0.8 * std::sin(2 * M_PI * 1000 * i / rate) * std::exp(-double(i) / (0.01 * rate))));
        jack_set_process_callback(client_, &ClickPlayer::process, this);
        jack_activate(client_);
    }
    ~ClickPlayer() {
        if (client_) jack_client_close(client_);
    }
    bool ready() const { return client_ && port_; }
    double periodMs() const { return 1000.0 * jack_get_buffer_size(client_) / jack_get_sample_rate(client_); }
    bool connect() {
        for (int tries = 0; tries < 300; ++tries) {
            const char** ports = jack_get_ports(client_, "^Kelvane:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
            if (ports) {
                const int result = jack_connect(client_, jack_port_name(port_), ports[0]);
                jack_free(ports);
                if (result == 0) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void play() {
        clickAt_ = 0;
        position_ = 0;
        playing_ = true;
    }
    // The JACK time (microseconds) of the cycle that began the click; 0 before it.
    jack_time_t clickAt() const { return clickAt_.load(); }

  private:
    static int process(jack_nframes_t frames, void* self) {
        auto* p = static_cast<ClickPlayer*>(self);
        float* out = static_cast<float*>(jack_port_get_buffer(p->port_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const size_t at = p->position_.load(std::memory_order_relaxed);
            const bool sounding = p->playing_ && at < p->click_.size();
            if (sounding && at == 0) {
                jack_nframes_t current = 0;
                jack_time_t usecs = 0, next = 0;
                float period = 0;
                jack_get_cycle_times(p->client_, &current, &usecs, &next, &period);
                p->clickAt_ = usecs;
            }
            out[i] = sounding ? p->click_[at] : 0.0f;
            if (sounding) p->position_.store(at + 1, std::memory_order_relaxed);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<float> click_;
    std::atomic<size_t> position_{0};
    std::atomic<bool> playing_{false};
    std::atomic<jack_time_t> clickAt_{0};
};

// The program's feedback of Input mode, with the JACK time of each arrival.
class Feedback {
  public:
    explicit Feedback(int port) {
        server_ = lo_server_thread_new(std::to_string(port).c_str(), nullptr);
        if (!server_) return;
        lo_server_thread_add_method(server_, "/kelvane/input-mode", nullptr, &Feedback::heard, this);
        lo_server_thread_start(server_);
    }
    ~Feedback() {
        if (server_) lo_server_thread_free(server_);
    }
    int value() const { return value_.load(); }
    jack_time_t at() const { return at_.load(); }

  private:
    static int heard(const char*, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
        auto* f = static_cast<Feedback*>(self);
        if (argc != 1) return 0;
        const int v = types[0] == 'i' ? argv[0]->i : types[0] == 'f' ? int(std::lround(argv[0]->f)) : -1;
        f->at_ = jack_get_time();
        f->value_ = v;
        return 0;
    }
    lo_server_thread server_ = nullptr;
    std::atomic<int> value_{-1};
    std::atomic<jack_time_t> at_{0};
};

template <class Condition> bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void BM_ClickToRoutedFrame(benchmark::State& state) {
    testsupport::JackServer jack;
    if (!jack.ready()) {
        state.SkipWithError("jackd -d dummy did not start");
        return;
    }
    const int oscPort = testsupport::freeUdpPort(), feedbackPort = testsupport::freeUdpPort();
    Feedback feedback(feedbackPort);
    testsupport::Process app({KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000", "--audio",
                              "jack", "--osc", std::to_string(oscPort), "--osc-feedback",
                              "127.0.0.1:" + std::to_string(feedbackPort), "--set", "Input mode=0"},
                             "", jack.env());
    ClickPlayer player;
    if (!player.ready() || !player.connect()) {
        state.SkipWithError("the click player could not reach the program's JACK input");
        return;
    }
    lo_address to = lo_address_new("127.0.0.1", std::to_string(oscPort).c_str());
    const bool routed = waitFor(
        [&] {
            lo_send(to, "/kelvane/route/add", "ssf", "/kelvane/audio/level", "/kelvane/input-mode", 6.0f);
            lo_send(to, "/kelvane/input-mode", "i", 0);
            std::this_thread::sleep_for(200ms);
            return feedback.value() == 0;
        },
        30s);
    lo_address_free(to);
    if (!routed) {
        state.SkipWithError("no feedback from the program");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        // Silence first: the control back at its base, then the click.
        if (!waitFor([&] { return feedback.value() == 0; }, 5s)) break;
        std::this_thread::sleep_for(300ms); // the level's release, so the click starts from silence
        player.play();
        if (!waitFor([&] { return player.clickAt() != 0 && feedback.value() > 0 && feedback.at() > player.clickAt(); },
                     5s)) {
            state.SkipWithError("a click did not move the routed control");
            break;
        }
        const double ms = double(feedback.at() - player.clickAt()) / 1000.0;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    const double frameMs = 1000.0 / 60;
    state.counters["frame_ms"] = frameMs;
    state.counters["audio_ms"] = player.periodMs();
    state.counters["goal_ms"] = frameMs + player.periodMs();
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
    state.counters["min_ms"] = latencies.front();
}
BENCHMARK(BM_ClickToRoutedFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
