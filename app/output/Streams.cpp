/*
 * Fans one picture out to a list holding just the streams that started, so addFrame() and close()
 * need no check for failed ones.
 */
#include "Streams.h"

#include <string>

void Streams::setup(const std::vector<ofVideoStreamTarget>& targets, int width, int height, int fps) {
    for (const ofVideoStreamTarget& target : targets) {
        auto stream = std::make_unique<ofVideoStream>();
        std::string error;
        if (!stream->setup(target, width, height, fps, &error)) {
            ofLogWarning() << "stream " << target.url << ": " << error << "; the run goes on without it";
            continue;
        }
        streams_.push_back(std::move(stream));
    }
}

void Streams::addFrame(const ofPixels& picture) {
    for (auto& stream : streams_) stream->addFrame(picture);
}

void Streams::close() {
    for (auto& stream : streams_) {
        // Closed before its counts are read, so the line gives the final totals.
        stream->close();
        ofLogNotice() << "stream " << stream->target().url << ": ended, " << stream->framesSent() << " frames sent, "
                      << stream->framesDropped() << " dropped";
    }
    // Makes active() false and a second close() do nothing.
    streams_.clear();
}
