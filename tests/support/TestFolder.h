#pragma once
// A folder of the test's own under the system's temporary folder, named kelvane-NAME-PID so
// that test programs running side by side keep apart: empty when the test starts, removed
// with everything in it when the test ends.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TestFolder {
  public:
    explicit TestFolder(const std::string& name)
        : root_(std::filesystem::temp_directory_path() / ("kelvane-" + name + "-" + std::to_string(::getpid()))) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        std::filesystem::create_directories(root_);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

  private:
    std::filesystem::path root_;
};

} // namespace testsupport
