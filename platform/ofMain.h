#pragma once
// The platform in one include.
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofParameter.h"
#include "ofParameterGroup.h"
#include "ofPixels.h"
#include "ofTexture.h"
#include "ofVideoGrabber.h"
#include "ofVideoRecorder.h"
#include "ofVideoStream.h"
