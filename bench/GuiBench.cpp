// What a key press costs the panels (a full rebuild of a chain panel), what drawing a chain
// panel costs per frame (headless ImGui, no rendering), at 10, 1,000 and 5,000 records, and a
// settings save and load.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ofLog.h"
#include "ofxGui.h"

namespace {

struct Record {
    ofParameter<int> channels{"Channels", 7, 0, 7};
    ofParameter<int> lower{"Lower", 64, -512, 512};
    ofParameter<int> upper{"Upper", 192, -512, 512};
};

// The chain is sized once in the constructor, and rebuild() only reads it, so repeated rebuilds
// lay out the same records. The sliders and buttons are set up once and added again each time.
struct ChainPanel {
    std::vector<Record> chain;
    ofxPanel panel;
    ofxSlider<int> v1, v2;
    ofxButton remove, swap;

    explicit ChainPanel(size_t records) : chain(records) {
        v1.setup("V1", 0, 0, 0);
        v2.setup("V2", 0, 0, 0);
        remove.setup("Delete V1");
        swap.setup("Swap V1 and V2");
        rebuild();
    }
    void rebuild() {
        // Empties the panel first, since rebuild() runs repeatedly on the same one and rows would
        // otherwise pile up.
        panel.clear();
        panel.setup("", "settings.xml", 10, 10);
        ofParameterGroup group;
        group.setName("Effect-chain");
        // Each record becomes a nested group of three parameters, so 1,000 records give 1,000
        // groups and 3,000 parameters. With none, the group is added empty and the fixed controls
        // remain.
        for (size_t i = 0; i < chain.size(); ++i) {
            ofParameterGroup sub;
            sub.setName(std::to_string(i) + " - LIMIT");
            sub.add(chain[i].channels);
            sub.add(chain[i].lower);
            sub.add(chain[i].upper);
            group.add(sub);
        }
        panel.add(group);
        panel.add(v1);
        panel.add(v2);
        panel.add(remove);
        panel.add(swap);
    }
};

void BM_RebuildChainPanel(benchmark::State& state) {
    ChainPanel panel(static_cast<size_t>(state.range(0)));
    // With the rows taken again, as the next frame's draw does.
    for (auto _ : state) {
        panel.rebuild();
        benchmark::DoNotOptimize(panel.panel.getHeight());
    }
    // One item is one whole rebuild, whatever the record count, so rates at different sizes are
    // not per record.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebuildChainPanel)->Arg(0)->Arg(10)->Arg(1000)->Arg(5000);

void BM_DrawChainPanel(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing its layout file.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // With no renderer backend to build the font atlas, this call does it; NewFrame needs it
    // built. The pixels themselves go unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ChainPanel panel(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        ImGui::NewFrame();
        panel.panel.setPosition(824, 0);
        panel.panel.draw();
        // Ends the frame and builds the draw lists, which belong to the measured cost; nothing
        // submits them to a GPU.
        ImGui::Render();
    }
    ImGui::DestroyContext();
}
BENCHMARK(BM_DrawChainPanel)->Arg(0)->Arg(10)->Arg(1000)->Arg(5000);

void BM_SaveAndLoadSettings(benchmark::State& state) {
    ofSetLogLevel(OF_LOG_WARNING);
    ChainPanel panel(10);
    char path[] = "/tmp/kelvane-gui-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) std::remove(path);
    for (auto _ : state) {
        // Saving first means the load reads what this iteration wrote; the time covers both.
        panel.panel.saveToFile(path);
        panel.panel.loadFromFile(path);
    }
    std::remove(path);
}
BENCHMARK(BM_SaveAndLoadSettings);

} // namespace

BENCHMARK_MAIN();
