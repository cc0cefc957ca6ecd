#pragma once
// The application interface the main loop drives. Every operation defaults to nothing.

class ofBaseSoundInput {
  public:
    virtual ~ofBaseSoundInput() = default;
    virtual void audioIn(float* /*input*/, int /*bufferSize*/, int /*channels*/) {}
};

class ofBaseSoundOutput {
  public:
    virtual ~ofBaseSoundOutput() = default;
    virtual void audioOut(float* /*output*/, int /*bufferSize*/, int /*channels*/) {}
};

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
  public:
    ~ofBaseApp() override = default;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int /*w*/, int /*h*/) {}
    virtual void keyPressed(int /*key*/) {}
    virtual void keyReleased(int /*key*/) {}

    virtual void mouseMoved(int /*x*/, int /*y*/) {}
    virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}

    // Kept up to date by the main loop; available to applications that want it.
    int mouseX = 0;
    int mouseY = 0;
};
