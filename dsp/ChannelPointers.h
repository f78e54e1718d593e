#pragma once

#include <vector>

/** The start of every buffer, in order: the float** that the processors take. Allocates, so it belongs to
    preparation; the buffers must not be resized while the pointers are in use. */
inline std::vector<float*> pointersTo (std::vector<std::vector<float>>& buffers)
{
    std::vector<float*> pointers;
    pointers.reserve (buffers.size());
    for (auto& b : buffers)
        pointers.push_back (b.data());
    return pointers;
}
