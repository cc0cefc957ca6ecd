#pragma once
// The source's own settings as a floating Dear ImGui window: one live slider per control.
#include <string>

class ofVideoControlSet;

class ofVideoSettingsWindow {
  public:
    // Draws inside the current ImGui frame; the window's close box clears isOpen().
    void draw(const std::string& title, ofVideoControlSet& controls);

    void setOpen(bool open) { open_ = open; }
    bool isOpen() const { return open_; }

  private:
    bool open_ = false;
};
