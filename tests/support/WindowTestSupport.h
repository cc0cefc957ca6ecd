#pragma once
// Everything a window test needs: a private X server, child processes, input through
// xdotool and screenshots.
//
//   testsupport::XvfbDisplay x;                      // x.ok(), x.name() == ":N"
//   testsupport::Process app({path, "--flag"}, x.name());
//   testsupport::Xdo xdo(x.name());
//   unsigned long w = xdo.findWindow("Title");
//   xdo.key(w, "shift+x");
//   auto shot = testsupport::screenshot(x.name());  // shot->at(x, y)
//   Image s = testsupport::screenshotWhen(x.name(), check, 20s); // the first that shows it
//   testsupport::clickUntil(xdo, x, y, condition);   // clicks again while a click is lost
//   app.wait(std::chrono::seconds(5));              // exit status
#include "FreePort.h"
#include "Process.h"
#include "RetriedInput.h"
#include "ScreenWait.h"
#include "Screenshot.h"
#include "Xdo.h"
#include "XvfbDisplay.h"
