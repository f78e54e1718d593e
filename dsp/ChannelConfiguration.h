#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

// Loudspeaker positions of a channel, as stored in a configuration.
enum ChannelType
{
    ChannelTypeMono = 0,
    ChannelTypeLeft = 1,
    ChannelTypeRight = 2,
    ChannelTypeCentre = 3,
    ChannelTypeLeftSurround = 4,
    ChannelTypeRightSurround = 5,
    ChannelTypeLeftSurroundSide = 6,
    ChannelTypeRightSurroundSide = 7,
    ChannelTypeLeftSurroundRear = 8,
    ChannelTypeRightSurroundRear = 9,
    ChannelTypeLeftCentre = 10,
    ChannelTypeRightCentre = 11,
    ChannelTypeCentreSurround = 12,
    ChannelTypeLfe = 13,
    ChannelTypeTopSideRight = 14,
    ChannelTypeTopSideLeft = 15
};

// Orders identifiers without regard to ASCII letter case.
struct CaseInsensitiveLess
{
    bool operator() (const std::string& a, const std::string& b) const;
};

// One of the library's twenty named channel layouts: the position of every
// channel, which gives the loudness meters each channel's energy weight
// (surround channels +1.5 dB, LFE left out).
class ChannelConfiguration
{
public:
    // Throws std::out_of_range for an id outside 0 to 19.
    explicit ChannelConfiguration (int id);

    // The default layout for a bare channel count (1 to 10).
    static ChannelConfiguration forNumChannels (int numChannels);
    // Looks the identifier up without regard to case ("l_r_c_ls_rs_lfe").
    static ChannelConfiguration forName (std::string name);

    int getNumChannels() const;
    // Power weight of a channel; 0 for an index outside the layout.
    float getChannelWeight (int channelIndex) const;
    int getId() const;
    std::string getDescription() const;
    const std::vector<int>& getChannelTypes() const { return channelTypes; }

private:
    std::vector<int> channelTypes;
    int id;
};

// Built from literal rows during static initialisation; read-only afterwards.
extern const std::map<int, std::string> configurationDescriptions;
extern const std::map<int, std::string> configurationShortNames;
extern const std::map<int, std::string> configurationIdentifiers;
extern const std::map<int, std::list<int>> configurationIdsByNumChannels;
extern const std::map<std::string, int, CaseInsensitiveLess> configurationIdsByName;

float getChannelTypeWeight (int channelType);
int getDefaultConfigurationId (int numChannels);
int getConfigurationIdForName (std::string name);
std::list<int> getConfigurationIdsForNumChannels (int numChannels);
std::list<int> getConfigurationIdsUpToNumChannels (int maxNumChannels);
std::string getConfigurationIdentifier (int id);
std::string getConfigurationShortName (int id);
std::string getConfigurationDescription (int id);
