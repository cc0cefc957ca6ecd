// The windowless back end for headless runs: no window, no OpenGL, no GUI frame. The loop
// runs as fast as the application allows; the size is only remembered.
#include "ofWindowBackend.h"

namespace {

class NullWindow final : public ofWindowBackend {
  public:
    NullWindow(int w, int h) : width_(w), height_(h) {}

    void setListener(ofWindowListener* listener) override { listener_ = listener; }
    void beginFrame() override {}
    void beginGuiFrame() override {}
    void endGuiFrame() override {}
    bool hasGuiFrame() const override { return false; }
    void present() override {}
    void pollEvents() override;

    void setTitle(const std::string& title) override { title_ = title; }
    void setShape(int w, int h) override;
    void setVerticalSync(bool /*enabled*/) override {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool isHeadless() const override { return true; }

    // No display: no monitors, and nowhere to open an output window.
    std::vector<ofMonitor> monitors() const override { return {}; }
    void toggleFullscreen() override {}
    bool openOutputWindow(int /*monitor*/, const std::string& /*title*/, std::string* error) override {
        if (error) *error = "a headless run has no monitors";
        return false;
    }
    void closeOutputWindow() override {}
    bool hasOutputWindow() const override { return false; }
    bool beginOutputFrame(int* /*w*/, int* /*h*/) override { return false; }
    void endOutputFrame() override {}

  private:
    ofWindowListener* listener_ = nullptr;
    int width_;
    int height_;
    std::string title_;
    bool resizePending_ = false;
};

void NullWindow::setShape(int w, int h) {
    if (w < 0 || h < 0 || (w == width_ && h == height_)) return;
    width_ = w;
    height_ = h;
    resizePending_ = true;
}

// The resize is reported like a real window's: once, between frames, with the latest size.
void NullWindow::pollEvents() {
    if (!resizePending_) return;
    resizePending_ = false;
    if (listener_) listener_->windowResized(width_, height_);
}

} // namespace

std::unique_ptr<ofWindowBackend> ofCreateNullWindow(int w, int h) { return std::make_unique<NullWindow>(w, h); }
