/*
 * Loads a VST2 plug-in library and drives it through the function pointers of the effect its entry
 * point returns. The constructor opens the effect and the destructor closes it. In between,
 * startProcessing comes before process and stopProcessing after it, while parameters, strings and
 * saved state pass through thin wrappers. Most requests go through dispatch; parameters and audio
 * have their own function pointers.
 */
#include "Vst2Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

// The plug-in defines its entry point and callbacks with its own copy of the
// interface's types, identical in layout but distinct to the compiler, as any
// host's are: the calls across that boundary, both ways, are left out of
// UBSan's check of function types, and only they.
#if defined(__clang__)
 #define PELN_CALLS_INTO_THE_PLUGIN __attribute__ ((no_sanitize ("function")))
#else
 #define PELN_CALLS_INTO_THE_PLUGIN
#endif

namespace
{
using EntryPoint = AEffect* (*) (audioMasterCallback);

// Answers without using the effect pointer, so the plug-in can call it while its entry point is
// still running. The rate and block size are constants that don't follow startProcessing, and an
// unhandled opcode gets 0.
PELN_CALLS_INTO_THE_PLUGIN t_fstPtrInt hostCallback (AEffect*, int opcode, int, t_fstPtrInt, void* ptr, float)
{
    switch (opcode)
    {
        case audioMasterVersion:        return kVstVersion;
        case audioMasterGetSampleRate:  return 48000;
        case audioMasterGetBlockSize:   return 512;
        case audioMasterGetVendorString:
            std::strcpy (static_cast<char*> (ptr), "Test Host");
            return 1;
        case audioMasterGetProductString:
            std::strcpy (static_cast<char*> (ptr), "Harness");
            return 1;
        default:                        return 0;
    }
}

EntryPoint loadEntryPoint (const std::string& libraryPath)
{
    // Loaded once and never unloaded, as most hosts do with plug-in libraries
    // whose framework keeps threads alive until the process ends.
    static void* const library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The static is set by the first call alone: a later call with another path still gets the
    // first library, so one process can host only one.
    if (library == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + libraryPath + ": " + dlerror());

    auto* entry = reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain"));
    if (entry == nullptr)
        throw std::runtime_error ("VSTPluginMain is not exported");
    return entry;
}
} // namespace

PELN_CALLS_INTO_THE_PLUGIN Vst2Instance::Vst2Instance (const std::string& libraryPath)
{
    plugin = loadEntryPoint (libraryPath) (hostCallback);
    // Throwing here means the destructor never runs, so effClose is not dispatched through a null
    // pointer.
    if (plugin == nullptr)
        throw std::runtime_error ("VSTPluginMain returned no effect");
    dispatch (effOpen);
}

Vst2Instance::~Vst2Instance()
{
    dispatch (effClose);
}

PELN_CALLS_INTO_THE_PLUGIN t_fstPtrInt Vst2Instance::dispatch (int opcode, int index, t_fstPtrInt value, void* ptr, float opt)
{
    return plugin->dispatcher (plugin, opcode, index, value, ptr, opt);
}

std::string Vst2Instance::dispatchForString (int opcode, int index)
{
    // Zeroed first, so an opcode the plug-in doesn't answer gives an empty string.
    char text[256] = {};
    dispatch (opcode, index, 0, text);
    return text;
}

PELN_CALLS_INTO_THE_PLUGIN float Vst2Instance::getParameter (int index)
{
    return plugin->getParameter (plugin, index);
}

PELN_CALLS_INTO_THE_PLUGIN void Vst2Instance::setParameter (int index, float value)
{
    plugin->setParameter (plugin, index, value);
}

void Vst2Instance::startProcessing (float sampleRate, int blockSize)
{
    // Rate and block size are set while the plug-in is still switched off; stopProcessing undoes
    // the last two steps in reverse.
    dispatch (effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch (effSetBlockSize, 0, blockSize);
    dispatch (effMainsChanged, 0, 1);
    dispatch (effStartProcess);
}

void Vst2Instance::stopProcessing()
{
    dispatch (effStopProcess);
    dispatch (effMainsChanged, 0, 0);
}

PELN_CALLS_INTO_THE_PLUGIN std::vector<std::vector<float>> Vst2Instance::process (const std::vector<std::vector<float>>& input, int blockSize)
{
    const auto numIns = static_cast<std::size_t> (plugin->numInputs);
    const auto numOuts = static_cast<std::size_t> (plugin->numOutputs);
    const auto length = input.empty() ? std::size_t { 0 } : input[0].size();

    // Inputs the caller doesn't supply stay silent and surplus ones are dropped. Each supplied
    // channel must be as long as the first, because the block pointers below are computed from
    // that length.
    std::vector<std::vector<float>> ins (numIns, std::vector<float> (length, 0.0f));
    for (std::size_t c = 0; c < std::min (numIns, input.size()); ++c)
        ins[c] = input[c];
    std::vector<std::vector<float>> outs (numOuts, std::vector<float> (length, 0.0f));

    std::vector<float*> inPointers (numIns), outPointers (numOuts);
    // With 1000 frames and blocks of 512, the calls get 512 and then 488 frames. blockSize must be
    // positive, or start would never advance.
    for (std::size_t start = 0; start < length; start += static_cast<std::size_t> (blockSize))
    {
        const auto n = std::min (static_cast<std::size_t> (blockSize), length - start);
        for (std::size_t c = 0; c < numIns; ++c)
            inPointers[c] = ins[c].data() + start;
        for (std::size_t c = 0; c < numOuts; ++c)
            outPointers[c] = outs[c].data() + start;
        plugin->processReplacing (plugin, inPointers.data(), outPointers.data(), static_cast<int> (n));
    }
    return outs;
}

std::vector<char> Vst2Instance::getChunk()
{
    void* data = nullptr;
    // The plug-in returns the size and stores the address of its own buffer in data.
    const auto size = dispatch (effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    // The plug-in frees its copy after a while: take ours at once.
    const auto* bytes = static_cast<const char*> (data);
    return { bytes, bytes + size };
}

// Taking the chunk by value gives the plug-in a writable buffer that lives until the call returns.
void Vst2Instance::setChunk (std::vector<char> chunk)
{
    dispatch (effSetChunk, 0, static_cast<t_fstPtrInt> (chunk.size()), chunk.data());
}
