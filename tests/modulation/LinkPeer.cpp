// A second Link peer for the Link test, in a process of its own: `link_peer BPM [WHEN THEN]`
// joins the session at BPM (a session already running keeps its tempo), prints "peers N" and
// "tempo T" at each change, and once the session's tempo is WHEN sets it to THEN. It ends on
// SIGTERM or after 120 s.
#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
volatile std::sig_atomic_t stopped = 0;
void stop(int) { stopped = 1; }
} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: link_peer BPM [WHEN THEN]\n");
        return 2;
    }
    std::signal(SIGTERM, stop);
    const double bpm = std::atof(argv[1]);
    const double when = argc == 4 ? std::atof(argv[2]) : 0, then = argc == 4 ? std::atof(argv[3]) : 0;
    ableton::Link link(bpm);
    link.enable(true);
    size_t peers = 0;
    double tempo = 0;
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stopped && std::chrono::steady_clock::now() < end) {
        auto state = link.captureAppSessionState();
        if (state.tempo() != tempo) {
            tempo = state.tempo();
            std::printf("tempo %.3f\n", tempo);
            std::fflush(stdout);
        }
        if (link.numPeers() != peers) {
            peers = link.numPeers();
            std::printf("peers %zu\n", peers);
            std::fflush(stdout);
        }
        if (!answered && when > 0 && std::fabs(tempo - when) < 0.01) {
            state.setTempo(then, link.clock().micros());
            link.commitAppSessionState(state);
            answered = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    link.enable(false);
    return 0;
}
