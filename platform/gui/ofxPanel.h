#pragma once
// A top-level group with a header carrying its name and save / load controls for a settings
// file in the data folder.
#include <string>
#include <vector>

#include "ofxGuiGroup.h"

class ofxPanel : public ofxGuiGroup {
  public:
    ofxPanel* setup(const std::string& name = "", const std::string& filename = "settings.xml",
                    float x = 10, float y = 10);

    const std::string& getFilename() const { return filename_; }
    // Saves every control's value under its label path. What the panel saved before is
    // replaced (values of controls gone since are dropped); everything else in the file stays.
    // Returns false (and logs why) when the file could not be written.
    bool saveToFile(const std::string& path);
    // Sets the controls found in the file, each clamped to its range, and says so in one line.
    // A missing, empty, malformed or foreign file changes nothing and logs one line. Returns
    // whether the file could be read.
    bool loadFromFile(const std::string& path);

    // Whether a value under `path` is this panel's to save: one of its own values, or
    // anything below one of its groups.
    bool ownsPath(const std::string& path) const;

    // What the header's save and load controls do: the panel's file in the data folder
    // (the folder is made on save when missing).
    bool saveSettings();
    bool loadSettings();

    // A panel taller than the room below its top ends at the window's bottom edge; its rows
    // scroll under the header with the mouse wheel.
    void draw() override;
    // How far the rows are scrolled up, in pixels.
    float getScroll() const { return scroll_; }

  private:
    void drawHeader(bool live);

    std::string filename_;
    float scroll_ = 0;
};

// Loads one file into several panels with one report: "Settings loaded from ...", or that
// nothing in it matched; a line for values under the panels' groups that found no control.
bool ofLoadSettingsInto(const std::string& path, const std::vector<ofxPanel*>& panels);
