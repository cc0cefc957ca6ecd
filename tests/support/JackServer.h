#pragma once
// A JACK server of a test's own (the dummy back end), under a name no other test uses; JACK
// clients of the test process and the processes given env() reach it.
#include <memory>
#include <string>
#include <vector>

#include "Process.h"

namespace testsupport {

class JackServer {
  public:
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    std::vector<std::string> env() const { return {"JACK_DEFAULT_SERVER=" + name_}; }

  private:
    std::string name_;
    std::unique_ptr<Process> server_;
    bool ready_ = false;
};

} // namespace testsupport
