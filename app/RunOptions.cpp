/*
 * Turns argv into a RunOptions and refuses what cannot work, in two steps that the caller takes in
 * order. parseRunOptions reads the arguments from left to right, passes names it doesn't know to
 * parseControlOption, and leaves rules between options to checkCombination once the last argument
 * is read. checkRunOptionsBeforeStart then looks at the settings file, folders, recording target,
 * stream hosts and ports, and expects options that already parsed. GivenOptions lives only during
 * parsing and remembers which names appeared. Checking stops at the first problem, which is
 * returned as false with its message in *error. The small functions at the end derive sources and
 * the help text from the finished options.
 */
#include "RunOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "DataFolder.h"
#include "SettingsFile.h"
#include "ofNetAddress.h"
#include "ofNetAllowList.h"
#include "ofNumberText.h"
#include "ofVideoFrameWriter.h"
#include "replay/Journal.h"

namespace {

// A number option's value in [min, max]; otherwise the one wording of what it takes.
template <class T>
bool numberOption(const std::string& name, const std::string& value, const char* what, T min, T max, T* number,
                  std::string* error) {
    // T is deduced from min, max and *number together, so the three must have one type: a long
    // target needs 1L, a float target 0.25f, or the call does not compile.
    if (ofParseNumber(value, min, max, number)) return true;
    *error = name + " \"" + value + "\": expected " + ofNumberWanted(what, min, max);
    return false;
}

// The option's value: after "=" in the same argument, or the next argument.
bool takeValue(const std::string& name, const char* inlineValue, int argc,
               const char* const argv[], int* i, std::string* value, std::string* error) {
    // An inline value leaves *i alone. Otherwise *i moves onto the argument taken, so the caller's
    // loop steps past it. The next argument is taken whatever it looks like: "--keys --stats"
    // makes "--stats" the key string and does not switch statistics on.
    if (inlineValue) {
        *value = inlineValue;
    } else if (*i + 1 < argc) {
        *value = argv[++*i];
    } else {
        *error = name + " needs a value";
        return false;
    }
    // An empty string in RunOptions stands for an option that was not given, so "--source=" would
    // otherwise quietly mean the camera.
    if (value->empty()) {
        *error = name + " needs a value, not an empty one";
        return false;
    }
    return true;
}

// Sets the option's flag in GivenOptions and fails on the second sight of it, so a repeated option
// is an error and not a silent override. Callers run it before takeValue, which keeps the first
// value untouched by the repeat.
bool markGiven(const std::string& name, bool* given, std::string* error) {
    if (*given) {
        *error = name + " given twice";
        return false;
    }
    *given = true;
    return true;
}

// Same file, however it is named: links and hard links included.
bool isSameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    // An inode number is unique only within its device, so both have to match. If either path
    // cannot be read by stat the answer is false, which is the usual case for a recording that
    // does not exist yet.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Split at the first '=': labels hold none, a value may ("Input mode=5=6" is a bad value).
bool parseSetting(const std::string& text, ControlSetting* setting, std::string* error) {
    const size_t equals = text.find('=');
    // Refuses a text with no '=', with nothing before it ("=6") and with nothing after it ("Input
    // mode="). Past this test both halves hold at least one character.
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        *error = "--set \"" + text + "\": expected PATH=VALUE, such as \"Input mode=6\"";
        return false;
    }
    // "Input mode=5=6" has its first '=' at index 10, giving the path "Input mode" and the value
    // "5=6". Neither half is trimmed, so spaces around the '=' stay part of them.
    setting->path = text.substr(0, equals);
    setting->value = text.substr(equals + 1);
    return true;
}

// Words of --source-aspect, matched exactly and in lower case. *aspect keeps its old value when
// the word is unknown. The covering mode is "crop" here, while --aspect for the output window
// calls its own "fill".
bool parseAspect(const std::string& text, ofVideoAspect* aspect) {
    if (text == "stretch") *aspect = OF_VIDEO_ASPECT_STRETCH;
    else if (text == "fit") *aspect = OF_VIDEO_ASPECT_FIT;
    else if (text == "crop") *aspect = OF_VIDEO_ASPECT_CROP;
    else return false;
    return true;
}

// Which options appeared on the command line, whatever their values. The values alone cannot tell:
// "--device 0" leaves RunOptions just as it was by default, yet it must still clash with --source.
// --set and --stream have no flag because they may repeat, and --data has none because its last
// value counts.
struct GivenOptions {
    // Two names differ from their options: settingsFile belongs to --settings and outputFit to
    // --aspect.
    bool device = false, source = false, headless = false, frames = false, keys = false,
         settingsFile = false, record = false, stats = false, outputMonitor = false, outputFit = false,
         size = false, sourceAspect = false, threads = false, uiScale = false,
         recordFolder = false, journal = false, replay = false, blackoutFade = false;
    // The flags that parseControlOption sets; the ones above are set by parseRunOptions itself.
    bool preset = false, osc = false, oscFeedback = false, oscAllow = false, midi = false,
         midiMap = false, audio = false, tempoSource = false, link = false;
};

// Options of live control; false when `name` is none of them, *ok false after a bad one.
bool parseControlOption(const std::string& name, const char* inlineValue, int argc,
                        const char* const argv[], int* i, RunOptions* options, GivenOptions* given,
                        std::string* error, bool* ok) {
    // The return value says whether the name belongs here, *ok whether its value was good. *ok
    // starts out false, so each early "return true" below means a known option with a problem
    // already described in *error.
    std::string value;
    *ok = false;
    if (name == "--data") {
        // The last one counts: scripts/run.sh gives the user's folder, a later --data overrides it.
        *ok = takeValue(name, inlineValue, argc, argv, i, &options->dataFolder, error);
    } else if (name == "--preset") {
        *ok = markGiven(name, &given->preset, error) &&
              takeValue(name, inlineValue, argc, argv, i, &options->presetFile, error);
    } else if (name == "--midi-map") {
        *ok = markGiven(name, &given->midiMap, error) &&
              takeValue(name, inlineValue, argc, argv, i, &options->midiMapFile, error);
    } else if (name == "--osc") {
        // The || stops at the first failure, so *error holds one problem and a repeated option
        // does not consume another argument.
        if (!markGiven(name, &given->osc, error) ||
            !takeValue(name, inlineValue, argc, argv, i, &value, error))
            return true;
        ofHostPort listen;
        // Without a colon the value is a port alone, as in "9000", and listen.host keeps its
        // initial value. With one it must be a full address and port; an IPv6 address always has
        // colons and so always takes the second path.
        if (value.find(':') == std::string::npos) {
            // The range starts at 1 because an oscPort of 0 means that OSC is off.
            if (!numberOption(name, value, "a UDP port", 1, 65535, &listen.port, error)) return true;
        } else if (!ofParseHostPort(value, ofHostRule::REQUIRED, &listen)) {
            *error = "--osc \"" + value + "\": expected [ADDRESS:]PORT, such as 9000, 192.168.1.5:9000 or [::1]:9000";
            return true;
        }
        // Reached only after the whole value was accepted, so a bad one leaves oscHost and oscPort
        // at their defaults.
        options->oscHost = listen.host;
        options->oscPort = listen.port;
        *ok = true;
    } else if (name == "--osc-allow") {
        if (!markGiven(name, &given->oscAllow, error) ||
            !takeValue(name, inlineValue, argc, argv, i, &options->oscAllow, error))
            return true;
        // This list is only a trial: it finds a malformed entry while the command line can still
        // be refused, and is then dropped. The options keep the text as typed, so whoever uses it
        // has to parse it again.
        ofNetAllowList allowed;
        std::string problem;
        if (!allowed.add(options->oscAllow, &problem)) {
            *error = "--osc-allow \"" + options->oscAllow + "\": " + problem;
            return true;
        }
        *ok = true;
    } else if (name == "--osc-feedback") {
        if (!markGiven(name, &given->oscFeedback, error) ||
            !takeValue(name, inlineValue, argc, argv, i, &options->oscFeedback, error))
            return true;
        // Parsed for the check alone, as with --osc-allow; the options keep the text. Whether the
        // host exists is not asked here.
        ofHostPort destination;
        if (!ofParseHostPort(options->oscFeedback, ofHostRule::REQUIRED, &destination)) {
            *error = "--osc-feedback \"" + options->oscFeedback +
                     "\": expected HOST:PORT, such as 192.168.1.20:9000";
            return true;
        }
        *ok = true;
    } else if (name == "--midi") {
        if (!markGiven(name, &given->midi, error)) return true;
        options->midi = true;
        // The name is optional: "--midi=NAME", or a next argument that is no option.
        if (inlineValue) {
            // "--midi=" is accepted and leaves the name empty, the same as a bare "--midi". This
            // branch does not go through takeValue, which would refuse an empty value.
            options->midiName = inlineValue;
        } else if (*i + 1 < argc && std::strncmp(argv[*i + 1], "--", 2) != 0) {
            // "--midi Pad --stats" takes "Pad" and moves *i onto it, while "--midi --stats" leaves
            // the name empty and --stats to be read next. Only a leading "--" marks an option, so
            // a name that starts with two dashes must be written as "--midi=NAME".
            options->midiName = argv[++*i];
        }
        *ok = true;
    } else if (name == "--audio") {
        if (!markGiven(name, &given->audio, error)) return true;
        options->audio = true;
        // The source is optional, as --midi's name is.
        if (inlineValue) {
            options->audioSource = inlineValue;
        } else if (*i + 1 < argc && std::strncmp(argv[*i + 1], "--", 2) != 0) {
            // Advancing *i matters here too: otherwise the main loop would meet the source again
            // and refuse it as an unexpected argument.
            options->audioSource = argv[++*i];
        }
        *ok = true;
    } else if (name == "--tempo-source") {
        if (!markGiven(name, &given->tempoSource, error) ||
            !takeValue(name, inlineValue, argc, argv, i, &options->tempoSource, error))
            return true;
        // Only the word is checked. That audio needs --audio and link needs --link is left to
        // checkCombination, since those options may come later on the line.
        if (options->tempoSource != "free" && options->tempoSource != "audio" && options->tempoSource != "link") {
            *error = "--tempo-source \"" + options->tempoSource + "\": expected free, audio or link";
            return true;
        }
        *ok = true;
    } else if (name == "--link") {
        if (!markGiven(name, &given->link, error)) return true;
        options->link = true;
        *ok = true;
    } else {
        // Not one of these names. *error is left alone, and the caller writes the message about an
        // unknown option.
        return false;
    }
    return true;
}

// Rules that span options, checked once every option is read.
bool checkCombination(const RunOptions& options, const GivenOptions& given, std::string* error) {
    // Tests of `given` ask whether an option was typed; tests of `options` ask what value is in
    // force. Each rule uses the one that can tell the difference.
    if (given.oscAllow && !given.osc) {
        *error = "--osc-allow names who may send to --osc; give --osc [ADDRESS:]PORT too";
        return false;
    }
    // Reads the value and not given.tempoSource, because "free" needs no other option and must
    // pass.
    if (options.tempoSource == "audio" && !options.audio) {
        *error = "--tempo-source audio follows the sound's tempo; give --audio [SOURCE] too";
        return false;
    }
    if (options.tempoSource == "link" && !options.link) {
        *error = "--tempo-source link follows a Link session; give --link too";
        return false;
    }
    if (given.device && given.source) {
        *error = "--device and --source cannot be used together";
        return false;
    }
    if (options.headless && given.outputMonitor) {
        *error = "--output-monitor needs a window; it cannot be used with --headless";
        return false;
    }
    // options.outputFit could not show this: its default is FIT, the same value that a typed
    // "--aspect fit" leaves.
    if (given.outputFit && !given.outputMonitor) {
        *error = "--aspect is for the output window; give --output-monitor N too";
        return false;
    }
    if (given.replay) {
        // The journal holds the source and every setting; anything else would change the frames.
        // In a window a take-over plays from --source or --device, and OSC may ask and watch
        // (a message that sets takes over, as a key does), with the data folder a take-over
        // plays with.
        const bool live = !options.headless;
        // A copy, so that fields can be blanked for the test without changing the options the run
        // will use. In a window the OSC port, the feedback address and the data folder are
        // cleared, and wantsLiveControl then answers for the remaining live options alone.
        // Headless, the copy stays whole and these three are refused as well.
        RunOptions control = options;
        if (live) {
            control.oscPort = 0;
            control.oscFeedback.clear();
            control.dataFolder.clear();
        }
        // Picks the first option that clashes, or nullptr for none, so the message names one even
        // if several are present. "--replay DIR --osc 9000" passes in a window, but with
        // --headless it ends at "live control". --set has no flag in GivenOptions, hence the look
        // at the list itself.
        const char* other = given.device && !live ? "--device" : given.source && !live ? "--source" : given.keys ? "--keys"
                          : given.settingsFile ? "--settings" : !options.settings.empty() ? "--set"
                          : given.journal ? "--journal" : wantsLiveControl(control) ? "live control"
                          : given.sourceAspect ? "--source-aspect" : nullptr;
        if (other) {
            *error = std::string("--replay plays the journal's own frames and settings; ") + other +
                     " cannot be used with it";
            return false;
        }
    }
    // A live source has no end, so without a window nothing would stop the run. frames can be 0
    // only when --frames was not given, as the option takes values from 1. A headless replay
    // passes without it, because sourceOf returns no live source for a replay.
    if (options.headless && options.frames == 0 && isLiveSource(sourceOf(options))) {
        *error = "--headless with a live source (a camera or --source test) needs --frames N";
        return false;
    }
    return true;
}

// --record and --record-dir, before any file is touched.
bool checkRecording(const RunOptions& options, std::string* error) {
    if (!options.recordPath.empty()) {
        // The ofCheck functions return the reason for a refusal, and an empty string means the
        // path or size is accepted.
        const std::string reason = ofCheckVideoRecordPath(options.recordPath);
        if (!reason.empty()) {
            *error = "--record: cannot record to " + options.recordPath + ": " + reason;
            return false;
        }
        // Asked after the path was accepted, and with the path again, because the sizes allowed
        // depend on the format: the help text lists .mp4 from 16x16 and in even sizes, while raw
        // frames have no such limit.
        const std::string sizeReason =
            ofCheckVideoRecordSize(options.recordPath, options.width, options.height);
        if (!sizeReason.empty()) {
            *error = "--record: cannot record to " + options.recordPath + ": " + sizeReason;
            return false;
        }
        const ofVideoSource source = sourceOf(options);
        // Only these two kinds are compared as files. Comparing the path texts would miss
        // "./a.mp4" against "a.mp4" or a link to the same file, so isSameFile asks the file
        // system.
        if ((source.kind == ofVideoSource::FILE || source.kind == ofVideoSource::RAW_FRAMES) &&
            isSameFile(source.location, options.recordPath)) {
            *error = "--record: " + options.recordPath + " is the --source file itself; recording would destroy it";
            return false;
        }
    }
    if (!options.recordFolder.empty()) {
        struct stat info {};
        // A folder that does not exist passes this check. Refused are a path that exists but is no
        // folder, and a folder this process may not write to; the message uses the same S_ISDIR
        // test to say which of the two it was.
        if (stat(options.recordFolder.c_str(), &info) == 0 &&
            (!S_ISDIR(info.st_mode) || access(options.recordFolder.c_str(), W_OK) != 0)) {
            *error = "--record-dir: " + options.recordFolder +
                     (S_ISDIR(info.st_mode) ? " is not writable" : " is not a folder");
            return false;
        }
    }
    return true;
}

// --stream: every host found and reachable, every listening port free.
bool checkStreams(const std::vector<ofVideoStreamTarget>& targets, std::string* error) {
    // Targets are checked in the order given, and the first bad one ends the loop, with its URL in
    // the message to tell it from other --stream options.
    for (const ofVideoStreamTarget& target : targets) {
        std::string problem;
        ofNetEndpoint destination;
        switch (target.kind) {
        case ofVideoStreamTarget::UDP:
        case ofVideoStreamTarget::SRT_CALLER:
            // If the host cannot be resolved, `problem` already holds the reason and `destination`
            // must not be used. If it can, the result of the destination check replaces `problem`,
            // and an empty result means the target is fine.
            if (ofResolveUdp(target.host, target.port, false, &destination, &problem))
                problem = ofCheckUdpDestination(destination, true); // GStreamer's UDP sink may broadcast
            break;
        // A listener has no host to resolve: receivers call this machine, so what matters is
        // whether the port can be had.
        case ofVideoStreamTarget::SRT_LISTENER: problem = ofCheckUdpPortFree(target.port); break;
        default: break;
        }
        if (!problem.empty()) {
            *error = "--stream \"" + target.url + "\": " + problem;
            return false;
        }
    }
    return true;
}

} // namespace

// Starts from fresh defaults, so nothing from an earlier use of *options survives. After a false
// return *options holds whatever was read up to the bad argument and should not be used for a run.
bool parseRunOptions(int argc, const char* const argv[], RunOptions* options, std::string* error) {
    *options = RunOptions();
    GivenOptions given;
    // Starts at 1 to skip the program's name. The option functions get &i and may move it onto a
    // value: with "--size 640x480 --stats", i goes from 1 to 2 inside takeValue, and ++i then
    // reaches --stats at 3.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Ends the reading at once: later arguments are not looked at and checkCombination is
        // skipped, so "--device 1 --source test --help" still shows the help. A bad argument
        // before it is reported first, though. --version works the same way.
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            return true;
        }
        if (arg == "--version") {
            options->version = true;
            return true;
        }
        // compare looks at no more than two characters and copes with shorter text, so "-", "-x"
        // and an empty argument are all refused here. The program takes no bare file names.
        if (arg.compare(0, 2, "--") != 0) {
            *error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        // The first '=' ends the name, and later ones belong to the value: "--set=Input mode=6"
        // gives the name "--set" and the value "Input mode=6", which parseSetting splits again.
        // Without an '=' the position is npos, and substr returns the whole argument.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        // Points into argv and not into `arg`, so it does not depend on the local copy. A null
        // pointer means there was no '='; "--keys=" gives an empty string instead, which takeValue
        // reports as an empty value.
        const char* inlineValue = equals == std::string::npos ? nullptr : argv[i] + equals + 1;
        // Their branches below never look at inlineValue, so a value attached to one of these has
        // to be refused here.
        const bool isFlag = name == "--headless" || name == "--stats";
        if (isFlag && inlineValue) {
            *error = name + " takes no value";
            return false;
        }

        // Scratch text for options whose value is converted or checked before it is stored; plain
        // text options are read straight into their field. A new one for each argument, so nothing
        // carries over.
        std::string value;
        if (name == "--device") {
            // The pattern for an option with a value: flag, value, conversion. The || chain runs
            // them in this order and stops at the first that fails, with *error already filled in.
            // Keep markGiven first when adding an option.
            if (!markGiven(name, &given.device, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !numberOption(name, value, "a device number", 0, INT_MAX, &options->device, error))
                return false;
        } else if (name == "--source") {
            if (!markGiven(name, &given.source, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->source, error))
                return false;
        } else if (name == "--headless") {
            if (!markGiven(name, &given.headless, error)) return false;
            options->headless = true;
        } else if (name == "--frames") {
            // 1L and not 1, so that both bounds are long like options->frames. The range starts at
            // 1 because 0 in the options means no limit.
            if (!markGiven(name, &given.frames, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !numberOption(name, value, "a whole number", 1L, LONG_MAX, &options->frames, error))
                return false;
        } else if (name == "--keys") {
            if (!markGiven(name, &given.keys, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->keys, error))
                return false;
        } else if (name == "--set") {
            // No markGiven, since --set may repeat. The settings are kept in the order typed,
            // including two for the same path.
            ControlSetting setting;
            if (!takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !parseSetting(value, &setting, error))
                return false;
            options->settings.push_back(setting);
        } else if (name == "--settings") {
            if (!markGiven(name, &given.settingsFile, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->settingsFile, error))
                return false;
        } else if (name == "--record") {
            if (!markGiven(name, &given.record, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->recordPath, error))
                return false;
        } else if (name == "--output-monitor") {
            if (!markGiven(name, &given.outputMonitor, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !numberOption(name, value, "a monitor number", 1, INT_MAX, &options->outputMonitor, error))
                return false;
        } else if (name == "--aspect") {
            if (!markGiven(name, &given.outputFit, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error))
                return false;
            // parsePictureFit reports only success or failure, so the message with the accepted
            // words is written here and has to change along with them.
            if (!parsePictureFit(value, &options->outputFit)) {
                *error = "--aspect \"" + value + "\": expected stretch, fit or fill";
                return false;
            }
        } else if (name == "--size") {
            if (!markGiven(name, &given.size, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error))
                return false;
            // The same two limits go to the parser and to the wording of the error, so the message
            // cannot drift from what is accepted.
            if (!ofParseSize(value, maxCaptureWidth, maxCaptureHeight, &options->width, &options->height)) {
                *error = "--size \"" + value + "\": expected " + ofSizeWanted(maxCaptureWidth, maxCaptureHeight);
                return false;
            }
            // Recorded apart from width and height because a typed "--size 512x384" equals the
            // default, and a replay must be able to tell the two apart.
            options->sizeGiven = true;
        } else if (name == "--source-aspect") {
            if (!markGiven(name, &given.sourceAspect, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error))
                return false;
            if (!parseAspect(value, &options->sourceAspect)) {
                *error = "--source-aspect \"" + value + "\": expected stretch, fit or crop";
                return false;
            }
        } else if (name == "--threads") {
            // 0, the stored default, means all cores and cannot be typed: the range starts at 1.
            if (!markGiven(name, &given.threads, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !numberOption(name, value, "a whole number", 1, 256, &options->threads, error))
                return false;
        } else if (name == "--blackout-fade") {
            // The bounds are double like options->blackoutFade. Here 0 is a real value, a blackout
            // without a fade, and not a mark for "not given".
            if (!markGiven(name, &given.blackoutFade, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !numberOption(name, value, "seconds", 0.0, 10.0, &options->blackoutFade, error))
                return false;
        } else if (name == "--ui-scale") {
            // The bounds are float like options->uiScale. Its default of 0 lies outside the range,
            // so it can stand for the monitor's own scale.
            if (!markGiven(name, &given.uiScale, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !numberOption(name, value, "a number", 0.25f, 8.0f, &options->uiScale, error))
                return false;
        } else if (name == "--stream") {
            // May repeat, so there is no flag; each URL becomes one more entry in
            // options->streams. The URL parser writes *error itself, and whether a host or port is
            // usable is left to checkStreams.
            ofVideoStreamTarget target;
            if (!takeValue(name, inlineValue, argc, argv, &i, &value, error) ||
                !ofParseVideoStreamTarget(value, &target, error))
                return false;
            options->streams.push_back(target);
        } else if (name == "--journal") {
            if (!markGiven(name, &given.journal, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->journalFolder, error))
                return false;
        } else if (name == "--replay") {
            if (!markGiven(name, &given.replay, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->replayFolder, error))
                return false;
        } else if (name == "--record-dir") {
            if (!markGiven(name, &given.recordFolder, error) ||
                !takeValue(name, inlineValue, argc, argv, &i, &options->recordFolder, error))
                return false;
        } else if (name == "--stats") {
            if (!markGiven(name, &given.stats, error)) return false;
            options->stats = true;
        } else {
            bool ok = false;
            // Three outcomes: a known option that was good goes on to the next argument, a known
            // one that was bad returns with its own message, and an unknown name falls through to
            // the error below.
            if (parseControlOption(name, inlineValue, argc, argv, &i, options, &given, error, &ok)) {
                if (!ok) return false;
                continue;
            }
            *error = "unknown option \"" + name + "\"";
            return false;
        }
    }
    // Only now, with the last argument read, can rules between options be judged, so the order on
    // the command line makes no difference to them: "--osc-allow NET --osc 9000" is as good as the
    // reverse.
    return checkCombination(*options, given, error);
}

// Takes the options by const reference and only looks: nothing found here is stored for the run.
// The checks run in a fixed order (settings file, data folder, recording, streams, journal), and
// the first failure keeps the rest from running.
bool checkRunOptionsBeforeStart(const RunOptions& options, std::string* error) {
    if (!options.settingsFile.empty()) {
        // Before anything is opened or written: a pipe, a folder or a huge file ends it here.
        const SettingsRead settings = readSettingsFile(options.settingsFile);
        // Only the status and the problem text are used; the settings that were read are dropped
        // when this block ends.
        if (settings.status != SettingsStatus::ok) {
            *error = "--settings \"" + options.settingsFile + "\": " + settings.problem;
            return false;
        }
    }
    // An empty dataFolder means the default folder, which is not examined here. checkDataFolder
    // writes *error itself.
    if (!options.dataFolder.empty() && !control::checkDataFolder(options.dataFolder, error)) return false;
    return checkRecording(options, error) && checkStreams(options.streams, error) &&
           replay::Journal::checkCommandLine(options.journalFolder, error);
}

// Must depend on nothing but its argument: checkCombination calls it with a copy that has some
// fields cleared, to ask whether other live options remain. A new live-control option belongs in
// this list, or giving it alone would not switch live control on and --replay would not refuse it.
bool wantsLiveControl(const RunOptions& options) {
    return !options.dataFolder.empty() || !options.presetFile.empty() || options.oscPort != 0 ||
           !options.oscFeedback.empty() || options.midi || !options.midiMapFile.empty() || options.audio || options.link;
}

// Does not look at options.audio, so it returns a source even when --audio was not given; the
// caller has to ask that first.
ofSoundSource soundSourceOf(const RunOptions& options) {
    ofSoundSource source;
    // A bare --audio and "--audio default" mean the same: the source as ofSoundSource constructs
    // it.
    if (options.audioSource.empty() || options.audioSource == "default") return source;
    if (options.audioSource == "jack") {
        source.kind = ofSoundSource::Kind::JACK;
        return source;
    }
    // Any other text is taken as a file path, without checking that it exists. A file really
    // called "jack" or "default" can be reached as "./jack" or "./default".
    source.kind = ofSoundSource::Kind::FILE;
    source.path = options.audioSource;
    return source;
}

// The order of the tests matters. A replay comes first because in a window it may be combined with
// --source or --device, which must not supply its frames. Next, no --source means the camera, and
// the exact word "test" means the test picture; a file of that name can be given as "./test".
// checkCombination and checkRecording call this too, so they judge the same source as the run.
ofVideoSource sourceOf(const RunOptions& options) {
    if (!options.replayFolder.empty()) return ofVideoSource::none(); // the journal brings the frames
    if (options.source.empty()) return ofVideoSource::camera(options.device);
    if (options.source == "test") return ofVideoSource::testPicture();
    return ofVideoSource::fromLocation(options.source);
}

// checkCombination relies on this to demand --frames without a window, so a new kind of source
// that never ends must be added here.
bool isLiveSource(const ofVideoSource& source) {
    return source.kind == ofVideoSource::CAMERA || source.kind == ofVideoSource::TEST_PICTURE;
}

// The limits and defaults in this text are typed by hand, such as 3840x2160, 512x384, 0.25 to 8
// and 0 to 10 seconds. When a constant, a default in RunOptions or a range in parseRunOptions
// changes, the text has to be changed with it.
std::string runOptionsHelp(const std::string& keys) {
    // Adjacent literals are joined first, so everything up to the keys is a single literal. The
    // parenthesised choice then yields a std::string in both cases, which is what makes the + on
    // either side legal. With empty keys it adds nothing, not even a blank line.
    return "Usage: kelvane [OPTION]...\n"
           "A live video-feedback instrument: camera frames feed a per-pixel feedback field,\n"
           "rewritten by a chain of effects, shown full-window with two control panels.\n"
           "\n"
           "Sources:\n"
           "  --device N          capture device N (default 0)\n"
           "  --source test       a moving test picture, live at 60 frames per second\n"
           "  --source PATH|URI   a video file or URI (loops in a window, plays once headless);\n"
           "                      FILE.rgb: RGB frames of the capture size back to back;\n"
           "                      a pattern such as frames/%05d.png: a numbered image sequence\n"
           "  --size WxH          capture size, 1x1 to 3840x2160 (default 512x384): the camera\n"
           "                      is asked for it, other sources are scaled to it\n"
           "  --source-aspect A   a source of another shape: stretch (default), fit inside\n"
           "                      with black bars, or crop to its centre\n"
           "\n"
           "Runs:\n"
           "  --headless          no window: process every frame as fast as possible and end\n"
           "                      at the end of the source (a live source needs --frames)\n"
           "  --frames N          end after N processed camera frames\n"
           "  --keys STRING       press each character as a key after start, in order\n"
           "  --settings FILE     load a saved settings file into both panels, after --keys\n"
           "  --set PATH=VALUE    set one control by its label path, after --settings;\n"
           "                      repeatable, e.g. --set \"Input mode=6\"\n"
           "                      --set \"Effect-chain/0 - XOR/Value=5\"\n"
           "  --record PATH       write every processed picture: PATH.rgb raw frames,\n"
           "                      a pattern with %d numbered PNG images, .webm or .mkv\n"
           "                      video (VP8), .avi Motion JPEG, .mp4 H.264 (.webm, .avi,\n"
           "                      .mp4 from 16x16, .mp4 in even sizes; others refused)\n"
           "  --record-dir DIR    where F9 puts its takes in a window, one .mp4 each named by\n"
           "                      date and time (default: your videos folder + /Kelvane)\n"
           "  --journal DIR       journal the performance into DIR: the source frames,\n"
           "                      losslessly, and every change of the settings and chain\n"
           "  --replay DIR        play the journal in DIR again instead of a source: with\n"
           "                      --headless every frame, bit for bit, as fast as it goes;\n"
           "                      in a window at its own pace (--osc answers queries)\n"
           "  --stats             log frame counts and update / draw times once a second,\n"
           "                      and where the mean frame's time went\n"
           "  --threads N         cores the frame runs on (default: all; more than the\n"
           "                      machine has run on its cores, said in one line)\n"
           "  --ui-scale F        the panels F times their size, 0.25 to 8 (default: the\n"
           "                      monitor's content scale)\n"
           "\n"
           "Live control (any of these adds keys 1-9 and Ctrl+1-9, F7 to tap the tempo,\n"
           "the panel's preset rows, the LFOs and routes; --midi also F2 for MIDI learn\n"
           "and MIDI clock in; README \"Control from outside\", \"Playing with music\"):\n"
           "  --data DIR          the data folder: presets, the MIDI map and settings.xml\n"
           "                      (default: data/ beside the program; installed:\n"
           "                      $XDG_DATA_HOME/kelvane, else ~/.local/share/kelvane)\n"
           "  --preset FILE       load a preset file at start, after --keys, before --settings\n"
           "  --osc [ADDRESS:]PORT  take OSC messages on this UDP port, on every interface or\n"
           "                      on ADDRESS (such as 192.168.1.5 or [::1]) alone; a message\n"
           "                      without arguments is a query, answered to its sender.\n"
           "                      Only this computer (127.0.0.1, ::1) may control\n"
           "  --osc-allow NET[,NET...]  also let these senders control: addresses or ranges,\n"
           "                      such as 192.168.1.20 or 192.168.1.0/24 (IPv4 and IPv6)\n"
           "  --osc-feedback HOST:PORT  also send every change there as OSC (an IPv6\n"
           "                      address in brackets: [fe80::2]:9001)\n"
           "  --midi [NAME]       open the MIDI input port \"Kelvane\" (ALSA and JACK) and\n"
           "                      connect every input port whose name holds NAME, also later\n"
           "  --midi-map FILE     bind MIDI controls to addresses from FILE (kept in DIR)\n"
           "  --audio [SOURCE]    analyse sound for routes (/kelvane/audio/...): the default\n"
           "                      input (PipeWire, PulseAudio or ALSA), \"jack\" (the JACK\n"
           "                      client \"Kelvane\", to connect), or a sound file; headless,\n"
           "                      a file is analysed in step with the frames\n"
           "  --tempo-source audio|link  the sound's heard tempo (its beats landing the\n"
           "                      beat) or the Link session sets the instrument's tempo\n"
           "                      (default: free, set by taps, MIDI clock or /kelvane/tempo;\n"
           "                      link with --link)\n"
           "  --link              join a Link session on the network: the tempo and beat\n"
           "                      follow it, and a tempo set here goes to every peer\n"
           "  --help              show this text and exit\n"
           "  --version           show the version, the frame kernels' instruction set, the\n"
           "                      data folder and the libraries' versions, and exit\n"
           "\n"
           "On stage:\n"
           "  --output-monitor N  the picture alone, fullscreen on monitor N (numbered as\n"
           "                      logged at start); opens when N is plugged in, closes when\n"
           "                      it goes. F11 puts the control window fullscreen and back\n"
           "  --aspect MODE       the output window's picture: fit (default, black bars),\n"
           "                      fill (cropped to cover) or stretch\n"
           "  --stream URL        send the picture live while performing; repeatable:\n"
           "                      udp://HOST:PORT  MPEG-TS with H.264, low latency\n"
           "                      srt://HOST:PORT  the same over SRT, calling HOST\n"
           "                      srt://:PORT      the same over SRT, receivers call PORT\n"
           "                      v4l2:/dev/videoN a virtual camera (v4l2loopback)\n"
           "                      pipewire         a PipeWire camera named \"Kelvane\"\n"
           "                      shm:PATH         raw frames in shared memory, for shmsrc\n"
           "  --blackout-fade S   how long the blackout (F5) takes to fade out and back,\n"
           "                      0 to 10 seconds (default 0.5)\n"
           "\n"
           "Keys on stage: F5 blackout and F6 freeze (the output window, takes and streams;\n"
           "the control window keeps the live picture), F3 the status line, F9 a take,\n"
           "F11 fullscreen. While a take or a stream runs or the output window is open,\n"
           "Escape asks first and a second Escape within 3 s ends the run.\n"
           "\n" +
           (keys.empty() ? "" : keys + "\n") +
           "Exit status: 0 when the run ended normally, 1 when it failed while running,\n"
           "2 for a bad command line, setting or path, or a headless source that cannot start.\n";
}
