#pragma once
#include "ofxBaseGui.h"
#include "ofxButton.h"
#include "ofxButtonRow.h"
#include "ofxGuiGroup.h"
#include "ofxPanel.h"
#include "ofxSlider.h"
#include "ofxStatusBadge.h"
