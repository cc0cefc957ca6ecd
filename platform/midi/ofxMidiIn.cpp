#include "ofxMidiIn.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <mutex>

#include <RtMidi.h>

namespace {

RtMidi::Api rtApi(ofxMidiApi api) {
    return api == ofxMidiApi::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

void silentJack(const char*) {}
void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

// The libraries print every failed attempt to reach their system on stderr; a missing system
// is reported once, by us, instead.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(silentJack);
        jack_set_info_function(silentJack);
        snd_lib_error_set_handler(silentAlsa);
    });
}

// What RtMidi reported through its callback (it prints warnings and throws otherwise).
struct Trouble {
    bool seen = false;
    std::string text;
    static void note(RtMidiError::Type type, const std::string& text, void* user) {
        auto* trouble = static_cast<Trouble*>(user);
        if (type == RtMidiError::DEBUG_WARNING) return;
        if (!trouble->seen) trouble->text = text;
        trouble->seen = true;
    }
};

// A client of the system, or nullptr with the reason.
std::unique_ptr<RtMidiIn> makeIn(ofxMidiApi api, const std::string& clientName, Trouble* trouble,
                                 std::string* error) {
    quietLibraries();
    // RtMidi would ask ALSA for the device and only fail after a try; say plainly what is missing.
    if (api == ofxMidiApi::alsa && ::access("/dev/snd/seq", R_OK | W_OK) != 0) {
        *error = "no ALSA sequencer device (/dev/snd/seq)";
        return nullptr;
    }
    // RtMidi prints a warning on stderr when no JACK server runs, before anyone can listen.
    if (api == ofxMidiApi::jack) {
        jack_status_t status;
        jack_client_t* probe = jack_client_open("Kelvane probe", JackNoStartServer, &status);
        if (!probe) {
            *error = "no JACK server running";
            return nullptr;
        }
        jack_client_close(probe);
    }
    try {
        auto in = std::make_unique<RtMidiIn>(rtApi(api), clientName);
        in->setErrorCallback(&Trouble::note, trouble);
        // The JACK client is made on first use; ask for the ports to find out whether a server runs.
        in->getPortCount();
        if (trouble->seen) {
            *error = trouble->text;
            return nullptr;
        }
        return in;
    } catch (const RtMidiError& e) {
        *error = e.getMessage();
        return nullptr;
    }
}

} // namespace

const char* ofxMidiApiName(ofxMidiApi api) { return api == ofxMidiApi::alsa ? "ALSA" : "JACK"; }

struct ofxMidiIn::Impl {
    std::unique_ptr<RtMidiIn> in;
    Listener listener;
    Trouble trouble;

    static void received(double, std::vector<unsigned char>* bytes, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (!bytes || bytes->empty() || bytes->size() > 3) return;
        ofxMidiMessage message;
        message.size = bytes->size();
        for (size_t i = 0; i < message.size; ++i) message.bytes[i] = (*bytes)[i];
        // MIDI time code shares RtMidi's timing switch with the clock; only the clock is wanted.
        if (message.bytes[0] == 0xF1) return;
        message.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        self->listener(message);
    }
    bool failed(std::string* error) {
        if (!trouble.seen) return false;
        *error = trouble.text;
        in.reset();
        return true;
    }
};

ofxMidiIn::ofxMidiIn() : impl_(std::make_unique<Impl>()) {}
ofxMidiIn::~ofxMidiIn() { close(); }

// What both ways of opening share: a fresh client that hands every message to the listener.
bool ofxMidiIn::begin(ofxMidiApi api, const std::string& clientName, Listener listener, std::string* error) {
    close();
    impl_->trouble = Trouble();
    impl_->in = makeIn(api, clientName, &impl_->trouble, error);
    if (!impl_->in) return false;
    impl_->listener = std::move(listener);
    try {
        impl_->in->ignoreTypes(true, false, true);
        impl_->in->setCallback(&Impl::received, impl_.get());
    } catch (const RtMidiError& e) {
        *error = e.getMessage();
        impl_->in.reset();
        return false;
    }
    return true;
}

bool ofxMidiIn::openVirtual(ofxMidiApi api, const std::string& clientName,
                            const std::string& portName, Listener listener, std::string* error) {
    if (!begin(api, clientName, std::move(listener), error)) return false;
    try {
        impl_->in->openVirtualPort(portName);
    } catch (const RtMidiError& e) {
        *error = e.getMessage();
        impl_->in.reset();
        return false;
    }
    return !impl_->failed(error);
}

bool ofxMidiIn::openPort(ofxMidiApi api, const std::string& clientName, const std::string& source,
                         const std::string& portName, Listener listener, std::string* error) {
    if (!begin(api, clientName, std::move(listener), error)) return false;
    try {
        const unsigned count = impl_->in->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (impl_->in->getPortName(i) != source) continue;
            impl_->in->openPort(i, portName);
            if (impl_->failed(error)) return false;
            return true;
        }
    } catch (const RtMidiError& e) {
        *error = e.getMessage();
        impl_->in.reset();
        return false;
    }
    *error = "port \"" + source + "\" is gone";
    impl_->in.reset();
    return false;
}

void ofxMidiIn::close() {
    if (!impl_->in) return;
    try {
        impl_->in->closePort();
        impl_->in->cancelCallback();
    } catch (const RtMidiError&) {
    }
    impl_->in.reset();
}

bool ofxMidiIn::listPorts(std::vector<std::string>* names, std::string* error) {
    names->clear();
    if (!impl_->in) {
        *error = "not open";
        return false;
    }
    impl_->trouble = Trouble();
    try {
        const unsigned count = impl_->in->getPortCount();
        for (unsigned i = 0; i < count; ++i) names->push_back(impl_->in->getPortName(i));
    } catch (const RtMidiError& e) {
        *error = e.getMessage();
        return false;
    }
    if (impl_->trouble.seen) {
        *error = impl_->trouble.text;
        return false;
    }
    return true;
}

bool ofxMidiListInPorts(ofxMidiApi api, std::vector<std::string>* names, std::string* error) {
    names->clear();
    Trouble trouble;
    std::unique_ptr<RtMidiIn> in = makeIn(api, "Kelvane probe", &trouble, error);
    if (!in) return false;
    try {
        const unsigned count = in->getPortCount();
        for (unsigned i = 0; i < count; ++i) names->push_back(in->getPortName(i));
    } catch (const RtMidiError& e) {
        *error = e.getMessage();
        return false;
    }
    if (trouble.seen) {
        *error = trouble.text;
        return false;
    }
    return true;
}
