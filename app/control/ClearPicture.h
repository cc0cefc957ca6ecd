#pragma once
// Clearing a picture that has saturated: the field, the previous field and the shown picture
// go to black at once, the chain and every slider stay. What the camera changes from then on
// builds the picture again.
#include "ofApp.h"

namespace control {

void clearPicture(ofApp& app);

} // namespace control
