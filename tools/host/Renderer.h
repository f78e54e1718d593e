#pragma once

#include "HostedPlugin.h"
#include "RenderObserver.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <vector>

// Streams a file through the hosted plug-in block by block, as a host plays or exports a track: the input in
// blocks of the given sizes (cycled), then a latency of silence, the output written from the latency on, so
// it is aligned to the input and exactly as long. Memory is that of a few blocks, whatever the file's length.
class Renderer
{
public:
    // A mono file is given to the plug-in on both channels and written from the first.
    Renderer (HostedPlugin& plugin, int latency, std::vector<int> blockSizes);

    // Returns the frames written. Throws what the reader and writer throw.
    std::int64_t run (WavReader& reader, WavWriter& writer, RenderObserver& observer);

private:
    HostedPlugin& plugin;
    int latency;
    std::vector<int> blockSizes;
};
