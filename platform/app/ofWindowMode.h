#pragma once
// How the one window opens: at its client size, or fullscreen.
enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1 };
