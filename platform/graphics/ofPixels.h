#pragma once
// Interleaved sample buffers: width x height pixels of N channels, row 0 at the top.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

enum ofPixelFormat { OF_PIXELS_UNKNOWN = 0, OF_PIXELS_GRAY = 1, OF_PIXELS_RGB = 3 };

inline int ofPixelFormatChannels(ofPixelFormat format) {
    return format == OF_PIXELS_RGB ? 3 : format == OF_PIXELS_GRAY ? 1 : 0;
}

// The storage of every pixel buffer. Blocks of a few megabytes (the instrument's frame
// buffers) ask for huge pages: every frame streams through them, and on small pages the
// hardware prefetchers stop at each 4 KiB boundary. Where the kernel has none, the advice
// changes nothing. A block is freed with the size it was taken with.
void* ofAllocatePixelBlock(size_t bytes);
void ofFreePixelBlock(void* block, size_t bytes) noexcept;

template <class T> struct ofPixelAllocator {
    using value_type = T;

    ofPixelAllocator() = default;
    template <class U> ofPixelAllocator(const ofPixelAllocator<U>&) noexcept {}

    T* allocate(size_t n) { return static_cast<T*>(ofAllocatePixelBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { ofFreePixelBlock(p, n * sizeof(T)); }

    template <class U> bool operator==(const ofPixelAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const ofPixelAllocator<U>&) const noexcept { return false; }
};

template <class T> class ofPixels_ {
  public:
    // Every sample starts at zero, so a fresh buffer is a black picture.
    void allocate(int width, int height, ofPixelFormat format) {
        const int channels = ofPixelFormatChannels(format);
        if (width <= 0 || height <= 0 || channels == 0) {
            clear();
            return;
        }
        width_ = width;
        height_ = height;
        format_ = format;
        samples_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * channels, T(0));
    }
    void clear() {
        samples_.clear();
        samples_.shrink_to_fit();
        width_ = height_ = 0;
        format_ = OF_PIXELS_UNKNOWN;
    }

    // Copies `rows` rows of `rowBytes` from a source whose rows are `stride` bytes apart
    // (GStreamer pads RGB rows to 4 bytes).
    void setFromPaddedRows(const T* source, int width, int height, ofPixelFormat format,
                           size_t strideBytes);

    T& operator[](size_t i) { return samples_[i]; }
    const T& operator[](size_t i) const { return samples_[i]; }
    T* getData() { return samples_.data(); }
    const T* getData() const { return samples_.data(); }

    size_t size() const { return samples_.size(); }
    size_t getTotalBytes() const { return samples_.size() * sizeof(T); }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getNumChannels() const { return ofPixelFormatChannels(format_); }
    ofPixelFormat getPixelFormat() const { return format_; }
    bool isAllocated() const { return !samples_.empty(); }

    // Exchanges contents without copying; the fast frame pipeline relies on it.
    void swap(ofPixels_& other) noexcept {
        samples_.swap(other.samples_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(format_, other.format_);
    }

  private:
    std::vector<T, ofPixelAllocator<T>> samples_;
    int width_ = 0;
    int height_ = 0;
    ofPixelFormat format_ = OF_PIXELS_UNKNOWN;
};

template <class T>
void ofPixels_<T>::setFromPaddedRows(const T* source, int width, int height, ofPixelFormat format,
                                     size_t strideBytes) {
    if (width_ != width || height_ != height || format_ != format) allocate(width, height, format);
    if (!isAllocated()) return;
    const size_t rowBytes = static_cast<size_t>(width) * getNumChannels() * sizeof(T);
    const auto* src = reinterpret_cast<const unsigned char*>(source);
    auto* dst = reinterpret_cast<unsigned char*>(samples_.data());
    for (int y = 0; y < height; ++y) {
        std::copy(src + y * strideBytes, src + y * strideBytes + rowBytes, dst + y * rowBytes);
    }
}

using ofPixels = ofPixels_<unsigned char>;
