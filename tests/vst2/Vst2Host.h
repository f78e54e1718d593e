#pragma once

#include <pluginterfaces/fst/aeffectx.h>

#include <string>
#include <vector>

// A minimal VST2 host of our own: it loads the built library with dlopen,
// creates instances through VSTPluginMain and drives their dispatcher, as a
// host would, without any framework in between.
class Vst2Instance
{
public:
    // Loads the library once per process and creates one instance; throws
    // std::runtime_error when the library or its entry point is missing.
    explicit Vst2Instance (const std::string& libraryPath);
    ~Vst2Instance();

    Vst2Instance (const Vst2Instance&) = delete;
    Vst2Instance& operator= (const Vst2Instance&) = delete;

    AEffect& effect() const { return *plugin; }

    t_fstPtrInt dispatch (int opcode, int index = 0, t_fstPtrInt value = 0, void* ptr = nullptr, float opt = 0.0f);
    std::string dispatchForString (int opcode, int index = 0);

    float getParameter (int index);
    void setParameter (int index, float value);

    // Sample rate and block size, then resume and start processing.
    void startProcessing (float sampleRate, int blockSize);
    void stopProcessing();

    // processReplacing over whole channels, in blocks of at most blockSize.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, int blockSize);

    std::vector<char> getChunk();
    void setChunk (std::vector<char> chunk);

private:
    AEffect* plugin = nullptr;
};
