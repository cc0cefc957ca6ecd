#include "ClearPicture.h"

#include <algorithm>

namespace control {

// All at once, not as the first frame's reset, which clears as its scan advances: the rows
// not reached yet would spread their old values into the cleared ones and, with a
// transmission above 1, saturate the picture again.
void clearPicture(ofApp& app) {
    std::fill(app.fieldPixels.getData(), app.fieldPixels.getData() + app.fieldPixels.size(), 0);
    std::fill(app.lastFieldPixels.getData(), app.lastFieldPixels.getData() + app.lastFieldPixels.size(), 0);
    std::fill(app.displayPixels.getData(), app.displayPixels.getData() + app.displayPixels.size(), 0);
    if (app.displayTexture.isAllocated()) app.displayTexture.loadData(app.displayPixels);
    app.resetPending = true; // the next frame starts as the first one does

}

} // namespace control
