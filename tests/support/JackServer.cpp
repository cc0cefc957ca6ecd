/*
 * Launches jackd under a fresh name and counts it ready once a jack_lsp run against that name
 * exits with 0, polling for about 30 seconds.
 */
#include "JackServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testsupport {

using namespace std::chrono_literals;

JackServer::JackServer() {
    static int count = 0;
    // The pid separates test processes, the counter separates servers within one.
    name_ = "kelvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    server_ = std::make_unique<Process>(std::vector<std::string>{"jackd", "-r", "-d", "dummy"}, "", env());
    ready_ = waitUntil(
        [this] {
            Process lsp({"jack_lsp"}, "", env());
            return lsp.wait(10s) == 0;
        },
        30s);
}

JackServer::~JackServer() { ::unsetenv("JACK_DEFAULT_SERVER"); }

} // namespace testsupport
