/*
 * Looks up an icon by number in a constant table of embedded blocks and decodes it into a new path
 * on each call, so callers may transform the result freely.
 */
#include "IconPaths.h"

#include "PelnResources.h"

namespace
{
struct IconBlock
{
    int number;
    const char* data;
    int size;
};

// Pastes the names together: PELN_ICON (7, icon07) refers to icon07_bin and icon07_binSize.
#define PELN_ICON(n, name) IconBlock { n, PelnResources::name##_bin, PelnResources::name##_binSize }

// Number 17 is absent, so from 18 on an entry's position is one less than its number. That is why
// the number is stored and searched for rather than used as an index.
const IconBlock iconBlocks[] = {
    PELN_ICON (0, icon00),  PELN_ICON (1, icon01),  PELN_ICON (2, icon02),  PELN_ICON (3, icon03),
    PELN_ICON (4, icon04),  PELN_ICON (5, icon05),  PELN_ICON (6, icon06),  PELN_ICON (7, icon07),
    PELN_ICON (8, icon08),  PELN_ICON (9, icon09),  PELN_ICON (10, icon10), PELN_ICON (11, icon11),
    PELN_ICON (12, icon12), PELN_ICON (13, icon13), PELN_ICON (14, icon14), PELN_ICON (15, icon15),
    PELN_ICON (16, icon16), PELN_ICON (18, icon18), PELN_ICON (19, icon19), PELN_ICON (20, icon20),
    PELN_ICON (21, icon21), PELN_ICON (22, icon22), PELN_ICON (23, icon23), PELN_ICON (24, icon24),
    PELN_ICON (25, icon25), PELN_ICON (26, icon26), PELN_ICON (27, icon27), PELN_ICON (28, icon28),
    PELN_ICON (29, icon29), PELN_ICON (30, icon30), PELN_ICON (31, icon31), PELN_ICON (32, icon32),
};

#undef PELN_ICON
} // namespace

juce::Path getIconPath (int number)
{
    juce::Path path;

    for (const auto& block : iconBlocks)
        if (block.number == number)
            path.loadPathFromData (block.data, (size_t) block.size);

    return path;
}
