/*
 * Keeps twenty loudspeaker layouts as literal rows and turns an id, a name or a channel count into
 * an ordered list of channel types with their loudness weights. Names and descriptions come from
 * the rows, but the channel order is spelled out in the constructor and the ids per channel count
 * in a table of their own, so a new layout must be entered in all three under the same id. Lookups
 * by name or count resolve to an id first and then go through the constructor. Unknown ids and
 * names throw, while the list queries answer an unknown count with an empty list.
 */
#include "ChannelConfiguration.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// The id is the key that ties a row to the constructor's switch, and the identifier is the text
// that lookups by name match; the other two texts are returned but not searched.
struct ConfigurationRow
{
    int id;
    const char* identifier;
    const char* shortName;
    const char* description;
};

// Every table below is made from these rows, so a layout cannot be listed
// under one name and described under another.
const ConfigurationRow configurationRows[] = {
    { 0, "Mono", "Mono", "Mono" },
    { 1, "Stereo", "Stereo", "Stereo" },
    { 2, "L_R_C", "L R C", "L R C (left, right, center)" },
    { 3, "L_C_R", "L C R", "L C R (left, center, right)" },
    { 4, "L_R_Ls_Rs", "L R Ls Rs", "L R Ls Rs (left, right, leftSurround, rightSurround)" },
    { 5, "L_R_C_Ls_Rs", "5.0 Surround", "5.0 Surround (Left, right, center, leftSurround, rightSurround)" },
    { 6, "L_R_C_Ls_Rs_LFE", "5.1 Surround", "5.1 Surround (left, right, center, leftSurround, rightSurround, LFE)" },
    { 7, "L_C_R_Ls_Rs_LFE", "5.1 Film", "5.1 Film (left, center, right, leftSurround, rightSurround, LFE)" },
    { 8, "L_R_C_LFE_Ls_Rs", "5.1 ITU", "5.1 ITU (left, right, center, LFE, leftSurround, rightSurround)" },
    { 9, "L_R_Ls_Rs_C_LFE", "5.1 DTS", "5.1 DTS (left, right, leftSurround, rightSurround, center, LFE)" },
    { 10, "L_R_C_Ls_Rs_Cs", "6.0 Cinema", "6.0 Cinema (left, right, centre, leftSurround, rightSurround, centreSurround)" },
    { 11, "L_R_Ls_Rs_Lss_Rss", "6.0 Music",
      "6.0 Music (left, right, leftSurround, rightSurround, leftSurroundSide, rightSurroundSide)" },
    { 12, "L_R_C_Ls_Rs_Cs_LFE", "6.1 Cinema",
      "6.1 Cinema (left, right, centre, leftSurround, rightSurround, centreSurround, LFE)" },
    { 13, "L_R_Ls_Rs_Lss_Rss_LFE", "6.1 Music",
      "6.1 Music (left, right, leftSurround, rightSurround, leftSurroundSide, rightSurroundSide, LFE)" },
    { 14, "L_R_C_Ls_Rs_Lc_Rc", "7.0 SDDS",
      "7.0 SDDS (left, right, centre, leftSurround, rightSurround, leftCentre, rightCentre)" },
    { 15, "L_R_C_Lss_Rss_LsR_RsR", "7.0 DTS",
      "7.0 DTS (left, right, centre, leftSurroundSide, rightSurroundSide, leftSurroundRear, rightSurroundRear)" },
    { 16, "L_R_C_Ls_Rs_Lc_Rc_LFE", "7.1 SDDS",
      "7.1 SDDS (left, right, centre, leftSurround, rightSurround, leftCentre, rightCentre, LFE)" },
    { 17, "L_R_C_Lss_Rss_LsR_RsR_LFE", "7.1 DTS",
      "7.1 DTS (left, right, centre, leftSurroundSide, rightSurroundSide, leftSurroundRear, rightSurroundRear, LFE)" },
    { 18, "L_R_C_Lss_Rss_LsR_RsR_tsL_tsR", "Atmos 7.0.2",
      "Atmos 7.0.2 (left, right, centre, leftSurroundSide, rightSurroundSide, leftSurroundRear, rightSurroundRear, "
      "topSideLeft, topSideRight)" },
    { 19, "L_R_C_Lss_Rss_LsR_RsR_LFE_tsL_tsR", "Atmos 7.1.2",
      "Atmos 7.1.2 (left, right, centre, leftSurroundSide, rightSurroundSide, leftSurroundRear, rightSurroundRear, "
      "LFE, topSideLeft, topSideRight)" },
};

// Taking a pointer to member lets one function build the table for whichever text column is asked
// for. emplace keeps the first entry of a repeated key, so a row with a duplicate id would be
// dropped without an error.
template <typename Field>
std::map<int, std::string> makeTextTable (Field field)
{
    std::map<int, std::string> table;
    for (const auto& row : configurationRows)
        table.emplace (row.id, row.*field);
    return table;
}

// The map compares without case, so two identifiers that differ only in letter case would collide
// here and the earlier row would win.
std::map<std::string, int, CaseInsensitiveLess> makeNameTable()
{
    std::map<std::string, int, CaseInsensitiveLess> table;
    for (const auto& row : configurationRows)
        table.emplace (row.identifier, row.id);
    return table;
}

// Unlike std::tolower this ignores the locale, so the order the name map was built with cannot
// change under it later. Bytes outside A to Z pass through unchanged.
unsigned char toLowerAscii (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char> (c - 'A' + 'a') : c;
}
} // namespace

bool CaseInsensitiveLess::operator() (const std::string& a, const std::string& b) const
{
    // Both sides are folded first, so neither of "Stereo" and "STEREO" sorts before the other and
    // the map takes them for one key.
    return std::lexicographical_compare (a.begin(), a.end(), b.begin(), b.end(), [] (char x, char y) {
        // The casts order bytes above 127 the same way whether plain char is signed or not.
        return toLowerAscii (static_cast<unsigned char> (x)) < toLowerAscii (static_cast<unsigned char> (y));
    });
}

const std::map<int, std::string> configurationDescriptions = makeTextTable (&ConfigurationRow::description);
const std::map<int, std::string> configurationShortNames = makeTextTable (&ConfigurationRow::shortName);
const std::map<int, std::string> configurationIdentifiers = makeTextTable (&ConfigurationRow::identifier);
// Written out by hand: each id must stand under the length of its channel list in the constructor.
// The keys run from 1 to 10 without a gap, and getConfigurationIdsUpToNumChannels() relies on that
// when it takes the map's size as the largest count.
const std::map<int, std::list<int>> configurationIdsByNumChannels = {
    { 1, { 0 } },
    { 2, { 1 } },
    { 3, { 2, 3 } },
    { 4, { 4 } },
    { 5, { 5 } },
    { 6, { 6, 7, 8, 9, 10, 11 } },
    { 7, { 12, 13, 14, 15 } },
    { 8, { 16, 17 } },
    { 9, { 18 } },
    { 10, { 19 } },
};
const std::map<std::string, int, CaseInsensitiveLess> configurationIdsByName = makeNameTable();

// The numbers are ChannelType values and their position is the channel index: id 8 gives left,
// right, centre, LFE, left surround, right surround.
ChannelConfiguration::ChannelConfiguration (int idToUse) : id (idToUse)
{
    switch (id)
    {
        case 0: channelTypes = { 0 }; break;
        case 1: channelTypes = { 1, 2 }; break;
        case 2: channelTypes = { 1, 2, 3 }; break;
        case 3: channelTypes = { 1, 3, 2 }; break;
        case 4: channelTypes = { 1, 2, 4, 5 }; break;
        case 5: channelTypes = { 1, 2, 3, 4, 5 }; break;
        case 6: channelTypes = { 1, 2, 3, 4, 5, 13 }; break;
        case 7: channelTypes = { 1, 3, 2, 4, 5, 13 }; break;
        case 8: channelTypes = { 1, 2, 3, 13, 4, 5 }; break;
        case 9: channelTypes = { 1, 2, 4, 5, 3, 13 }; break;
        case 10: channelTypes = { 1, 2, 3, 4, 5, 12 }; break;
        case 11: channelTypes = { 1, 2, 4, 5, 6, 7 }; break;
        case 12: channelTypes = { 1, 2, 3, 4, 5, 12, 13 }; break;
        case 13: channelTypes = { 1, 2, 4, 5, 6, 7, 13 }; break;
        case 14: channelTypes = { 1, 2, 3, 4, 5, 10, 11 }; break;
        case 15: channelTypes = { 1, 2, 3, 6, 7, 8, 9 }; break;
        case 16: channelTypes = { 1, 2, 3, 4, 5, 10, 11, 13 }; break;
        case 17: channelTypes = { 1, 2, 3, 6, 7, 8, 9, 13 }; break;
        // 15 stands before 14 because the layout lists the left top speaker first, while the enum
        // gives the right one the lower number.
        case 18: channelTypes = { 1, 2, 3, 6, 7, 8, 9, 15, 14 }; break;
        case 19: channelTypes = { 1, 2, 3, 6, 7, 8, 9, 13, 15, 14 }; break;
        // The same exception type that at() throws for an unknown id in the text lookups below.
        default: throw std::out_of_range ("map::at");
    }
}

ChannelConfiguration ChannelConfiguration::forNumChannels (int numChannels)
{
    return ChannelConfiguration (getDefaultConfigurationId (numChannels));
}

ChannelConfiguration ChannelConfiguration::forName (std::string name)
{
    return ChannelConfiguration (getConfigurationIdForName (std::move (name)));
}

int ChannelConfiguration::getNumChannels() const
{
    return static_cast<int> (channelTypes.size());
}

// In layout 6, index 3 is type 4 and weighs 1.41, while index 5 is type 13, the LFE, and weighs 0.
float ChannelConfiguration::getChannelWeight (int channelIndex) const
{
    if (channelIndex < 0 || channelIndex >= getNumChannels())
        return 0.0f;
    return getChannelTypeWeight (channelTypes[static_cast<std::size_t> (channelIndex)]);
}

int ChannelConfiguration::getId() const
{
    return id;
}

std::string ChannelConfiguration::getDescription() const
{
    return getConfigurationDescription (id);
}

// The weights apply to power, so 1.41 is 10 log10(1.41), about 1.5 dB. The LFE has no case of its
// own: like an unknown type it falls to the default and adds nothing to a weighted sum.
float getChannelTypeWeight (int channelType)
{
    switch (channelType)
    {
        case 0: case 1: case 2: case 3: case 10: case 11:
            return 1.0f;
        case 4: case 5: case 6: case 7: case 8: case 9: case 12: case 14: case 15:
            return 1.41f;
        default:
            return 0.0f;
    }
}

// Where several layouts share a count this picks one, not necessarily the first listed: 8 channels
// give id 17, though 16 has eight as well. The id returned must have exactly numChannels entries
// in the constructor, or forNumChannels() would build a layout of the wrong size.
int getDefaultConfigurationId (int numChannels)
{
    switch (numChannels)
    {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: return 4;
        case 5: return 5;
        case 6: return 6;
        case 7: return 12;
        case 8: return 17;
        case 9: return 18;
        case 10: return 19;
        default:
            throw std::runtime_error (std::to_string (numChannels) + " channels are not supported. No channel layout found.");
    }
}

int getConfigurationIdForName (std::string name)
{
    const auto found = configurationIdsByName.find (name);
    if (found == configurationIdsByName.end())
        throw std::runtime_error ("Channel configuration with name " + name + " does not exist");
    return found->second;
}

// Returns a copy, so callers may take it apart without touching the shared table.
std::list<int> getConfigurationIdsForNumChannels (int numChannels)
{
    const auto found = configurationIdsByNumChannels.find (numChannels);
    if (found == configurationIdsByNumChannels.end())
        return {};
    return found->second;
}

std::list<int> getConfigurationIdsUpToNumChannels (int maxNumChannels)
{
    std::list<int> ids;
    // The second bound ends the loop at 10 however large the argument is, and an argument below 1
    // yields an empty list. An argument of 3 collects 0, 1, 2, 3.
    for (int n = 1; n <= maxNumChannels && n <= static_cast<int> (configurationIdsByNumChannels.size()); ++n)
        ids.splice (ids.end(), getConfigurationIdsForNumChannels (n));
    return ids;
}

// at() makes an unknown id throw std::out_of_range here and in the two lookups that follow.
std::string getConfigurationIdentifier (int id)
{
    return configurationIdentifiers.at (id);
}

std::string getConfigurationShortName (int id)
{
    return configurationShortNames.at (id);
}

std::string getConfigurationDescription (int id)
{
    return configurationDescriptions.at (id);
}
