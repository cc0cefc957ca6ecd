#pragma once
// A top-level group with a header carrying its name and save / load controls for a settings
// file in the data folder.
#include <string>

#include "ofxGuiGroup.h"

class ofxPanel : public ofxGuiGroup {
  public:
    ofxPanel* setup(const std::string& name = "", const std::string& filename = "settings.xml",
                    float x = 10, float y = 10);

    const std::string& getFilename() const { return filename_; }
    // Saves every control's value under its label path, keeping what other panels saved in
    // the same file. Returns false (and logs why) when the file could not be written.
    bool saveToFile(const std::string& path);
    // Sets the controls found in the file, each clamped to its range. A missing, empty,
    // malformed or foreign file changes nothing and logs one line. Returns success.
    bool loadFromFile(const std::string& path);

    // What the header's save and load controls do: the panel's file in the data folder
    // (the folder is made on save when missing).
    bool saveSettings();
    bool loadSettings();

    void draw() override;

  private:
    void drawHeader(bool live);

    std::string filename_;
};
