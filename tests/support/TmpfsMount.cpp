/*
 * The constructor tries the mount once and records either success or the reason; the destructor
 * detaches only what was mounted here.
 */
#include "TmpfsMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& size) : folder_(folder) {
    // Mode 0777 lets processes of other users write there too.
    const std::string options = "size=" + size + ",mode=0777";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        mounted_ = true;
        return;
    }
    why_ = std::string("cannot mount a tmpfs on ") + folder + ": " + std::strerror(errno) +
           " (mounting needs root)";
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

} // namespace testsupport
