#pragma once
// A small tmpfs mounted over a test folder, for a disk that really fills up. Mounting needs
// root (CI runs as root); ok() is false with the reason otherwise.
#include <string>

namespace testsupport {

class TmpfsMount {
  public:
    // `size` as mount takes it, e.g. "300k".
    TmpfsMount(const std::string& folder, const std::string& size);
    ~TmpfsMount(); // unmounts (lazily, so an open file cannot keep it)
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

  private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace testsupport
