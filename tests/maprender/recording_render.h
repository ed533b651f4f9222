/*
 * Implements the renderer's drawing interface without drawing: the calls worth checking append one
 * line of text to a single list, in the order they arrive, for a test to compare with the sequence
 * it expects. The vertex, index and colour stream setters also keep the pointer, so their getters
 * hand back what was set last. World matrices go to a separate list, because the text lines carry
 * no matrix values. Other overrides only log, or do nothing and return null or zero.
 */
#pragma once
// A drawing interface that records the calls the map renderer makes, one
// line per call, for the tests of batches and draw stages.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/softrender/render_interface.h"

namespace maprender_test {

using vxe::vxrender::matrix4;

// The stream pointers are borrowed and not freed here, so a stream must outlive its use through
// this object. Nothing empties the two lists; a test that wants a fresh sequence clears them
// itself.
class RecordingRender : public vxe::vxrender::IRender {
public:
    // The matrices are left out, so two calls that differ only in them log the same line. Mode 2
    // and kind 0 give "begin 2 0".
    void beginTransformState(uint32_t mode, const matrix4&, uint32_t kind, const matrix4&, const matrix4&) override
    {
        log("begin " + std::to_string(mode) + " " + std::to_string(kind));
    }
    void pushTransformState(uint32_t mode, bool push) override { log("push " + std::to_string(mode) + (push ? " keep" : "")); }
    void popTransformState() override { log("pop"); }
    void setProjection(const matrix4&, uint32_t, bool) override {}
    void popProjection() override {}
    void setView(const matrix4&, bool) override {}
    void popView() override {}
    // Both lists grow in the same call, so the nth line that starts with "world" belongs to the
    // nth matrix. The "pop world" line adds no matrix.
    void setWorld(const matrix4& m, bool push) override
    {
        worlds.push_back(m);
        log(std::string("world") + (push ? " save" : ""));
    }
    void multWorld(const matrix4&, bool) override {}
    void popWorld() override { log("pop world"); }
    // Null even after setWorld, so code that reads a current matrix back cannot run against this
    // recorder.
    const matrix4* getProjection() const override { return nullptr; }
    const matrix4* getView() const override { return nullptr; }
    const matrix4* getWorld() const override { return nullptr; }
    void getProjectionViewFixed(int32_t[16]) const override {}
    void loadFixedTransform(const int32_t[16]) override {}
    void reloadTransform() override {}
    vxe::vxr::ITexture* createTexture(const vxe::stringw&, vxe::vxr::IImage*) override { return nullptr; }
    vxe::vxr::ITexture* createTextureFromFile(vxe::vxl::IReadFile*) override { return nullptr; }
    vxe::vxrender::ITextRenderer* getTextRenderer() const override { return nullptr; }
    void setTextRenderer(vxe::vxrender::ITextRenderer*) override {}
    vxe::vxrender::SVertexStream* getVertexStream() const override { return vertices; }
    void setVertexStream(vxe::vxrender::SVertexStream* s) override
    {
        vertices = s;
        log("vertices");
    }
    vxe::vxrender::SIndexStream* getIndexStream() const override { return indices; }
    void setIndexStream(vxe::vxrender::SIndexStream* s) override
    {
        indices = s;
        log("indices");
    }
    vxe::vxrender::SColorStream* getColorStream() const override { return colours; }
    void setColorStream(vxe::vxrender::SColorStream* s) override
    {
        colours = s;
        log(s ? "colours" : "no colours");
    }
    vxe::vxrender::STextureStream* getTextureStream() const override { return nullptr; }
    // Logged but not kept: unlike the vertex, index and colour getters, getTextureStream answers
    // null whatever was set.
    void setTextureStream(vxe::vxrender::STextureStream* s) override { log(s ? "textures" : "no textures"); }
    vxe::vxrender::SParamStream* getTexCoordStream() const override { return nullptr; }
    void setTexCoordStream(vxe::vxrender::SParamStream*) override {}
    uintptr_t getUserWordA() const override { return 0; }
    void setUserWordA(uintptr_t) override {}
    uintptr_t getUserWordB() const override { return 0; }
    void setUserWordB(uintptr_t) override {}
    // Kind 4, index 0 and colour 0xFF112233 give "run 4 0 FF112233"; with a null colour the line
    // ends after the index.
    void drawRun(const vxe::vxrender::SPrimitiveRun& run, int32_t index, const uint32_t* colour) override
    {
        log("run " + std::to_string(run.kind) + " " + std::to_string(index) + colourText(colour));
    }
    // Logs how many runs came, not what they hold. Only the first colour is read, so a non-null
    // pointer must lead to at least one.
    void drawRuns(const vxe::vxrender::SPrimitiveRun*, uint32_t count, int32_t index, const uint32_t* colours_) override
    {
        log("runs " + std::to_string(count) + " " + std::to_string(index) + colourText(colours_));
    }
    void drawSpriteRun(const vxe::vxrender::SPrimitiveRun&, int32_t index, const uint32_t* colour) override
    {
        log("sprite " + std::to_string(index) + colourText(colour));
    }
    // Leaves no line, as does drawTextureAnchored, so a recorded sequence does not show these
    // calls.
    void drawSpriteRunsRect(const vxe::vxrender::SPrimitiveRun*, uint32_t, int32_t, const uint32_t*, const vxe::vxr::recti&, float,
                            float) override
    {
    }
    void drawSpriteRuns(const vxe::vxrender::SPrimitiveRun*, uint32_t count, int32_t index, const uint32_t* colours_) override
    {
        log("sprites " + std::to_string(count) + " " + std::to_string(index) + colourText(colours_));
    }
    void drawTextureAnchored(vxe::vxr::ITexture*, const uint32_t*, int32_t, int32_t, const vxe::vxr::recti&, float, float) override {}

    void log(const std::string& s) { calls.push_back(s); }
    static std::string colourText(const uint32_t* c)
    {
        if (!c)
            return "";
        char buf[16];
        // A space, eight hex digits and the terminator take 10 of the 16 bytes.
        snprintf(buf, sizeof buf, " %08X", *c);
        return buf;
    }

    vxe::vxrender::SVertexStream* vertices = nullptr;
    vxe::vxrender::SIndexStream* indices = nullptr;
    vxe::vxrender::SColorStream* colours = nullptr;
    std::vector<matrix4> worlds;
    std::vector<std::string> calls;
};

} // namespace maprender_test
