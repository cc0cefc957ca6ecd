// A lost X connection (the server gone, the machine's session ended) reaches the runner, which
// finishes the run, instead of Xlib's default handler, which exits on the spot. Kept apart:
// Xlib's header defines names that clash with everything else.
#include <X11/Xlib.h>

#include "ofWindowBackend.h"

namespace {

int onDisplayLost(Display*) { ofAbandonLostDisplay("lost the connection to the display; ending the run"); }

} // namespace

void ofWatchX11DisplayLoss() { XSetIOErrorHandler(onDisplayLost); }
