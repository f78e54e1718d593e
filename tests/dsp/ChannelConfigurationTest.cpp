/*
 * Checks the table of twenty channel layouts from three sides: by id, by name and by number of
 * channels. The first test walks the lists kept per channel count and builds a configuration from
 * each id, so the lookup tables are compared with one another as well as with a few literal
 * values. An unknown name or an unsupported default count ends in std::runtime_error, while an
 * unknown id ends in std::out_of_range.
 */
#include <gtest/gtest.h>

#include "ChannelConfiguration.h"

#include <stdexcept>
#include <vector>

namespace
{
// Turns the outcome of a call into text, so that one EXPECT_EQ checks both that it threw and what
// it said. std::out_of_range is not a std::runtime_error, so it passes through and fails the test.
template <typename Call>
std::string runtimeErrorOf (Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}

std::vector<int> toVector (const std::list<int>& ids)
{
    return { ids.begin(), ids.end() };
}
} // namespace

TEST (ChannelConfiguration, EveryLayoutHasItsRowAndItsChannelCount)
{
    ASSERT_EQ (configurationIdentifiers.size(), 20u);
    ASSERT_EQ (configurationShortNames.size(), 20u);
    ASSERT_EQ (configurationDescriptions.size(), 20u);
    ASSERT_EQ (configurationIdsByName.size(), 20u);

    int listed = 0;
    for (const auto& [numChannels, ids] : configurationIdsByNumChannels)
        for (auto id : ids)
        {
            ++listed;
            const ChannelConfiguration configuration (id);
            EXPECT_EQ (configuration.getNumChannels(), numChannels) << id;
            EXPECT_EQ (configuration.getId(), id);
            EXPECT_EQ (configuration.getDescription(), getConfigurationDescription (id));
            // The way back from identifier to id works only if no two identifiers are equal apart
            // from case.
            EXPECT_EQ (ChannelConfiguration::forName (getConfigurationIdentifier (id)).getId(), id);
        }
    EXPECT_EQ (listed, 20);

    EXPECT_EQ (getConfigurationIdentifier (19), "L_R_C_Lss_Rss_LsR_RsR_LFE_tsL_tsR");
    EXPECT_EQ (getConfigurationShortName (8), "5.1 ITU");
    EXPECT_EQ (getConfigurationDescription (5), "5.0 Surround (Left, right, center, leftSurround, rightSurround)");
}

TEST (ChannelConfiguration, NamesAreFoundWithoutRegardToCase)
{
    const auto surround = ChannelConfiguration::forName ("l_r_c_ls_rs_lfe");
    EXPECT_EQ (surround.getId(), 6);
    EXPECT_EQ (surround.getChannelTypes(), (std::vector<int> { 1, 2, 3, 4, 5, 13 }));
    EXPECT_EQ (ChannelConfiguration::forName ("Stereo").getId(), 1);
    EXPECT_EQ (ChannelConfiguration::forName ("STEREO").getId(), 1);

    // Short names and descriptions are not keys.
    EXPECT_EQ (runtimeErrorOf ([] { ChannelConfiguration::forName ("5.1 Surround"); }),
               "Channel configuration with name 5.1 Surround does not exist");

    CaseInsensitiveLess less;
    // False both ways round means that the two strings count as the same key.
    EXPECT_FALSE (less ("abc", "ABC"));
    EXPECT_FALSE (less ("ABC", "abc"));
    EXPECT_TRUE (less ("ab", "ABC"));
    // Once the first letters match without regard to case, '_' (95) meets 0xe9, which is 233
    // unsigned but -23 as a signed char and would then sort first.
    EXPECT_TRUE (less ("A_", "a\xe9")); // bytes compare as unsigned
}

TEST (ChannelConfiguration, DefaultsByChannelCount)
{
    // Pairs of channel count and id. The default is a choice among the layouts of that count: six
    // channels have ids 6 to 11, and 6 is taken.
    const std::vector<std::pair<int, int>> defaults { { 1, 0 },  { 2, 1 },  { 3, 2 },  { 4, 4 },  { 5, 5 },
                                                      { 6, 6 },  { 7, 12 }, { 8, 17 }, { 9, 18 }, { 10, 19 } };
    for (auto [numChannels, id] : defaults)
    {
        EXPECT_EQ (getDefaultConfigurationId (numChannels), id);
        EXPECT_EQ (ChannelConfiguration::forNumChannels (numChannels).getId(), id);
    }
    for (int unsupported : { 0, 11, 12, -1 })
        EXPECT_EQ (runtimeErrorOf ([=] { getDefaultConfigurationId (unsupported); }),
                   std::to_string (unsupported) + " channels are not supported. No channel layout found.");
}

TEST (ChannelConfiguration, IdListsByChannelCount)
{
    EXPECT_EQ (toVector (getConfigurationIdsForNumChannels (6)), (std::vector<int> { 6, 7, 8, 9, 10, 11 }));
    EXPECT_TRUE (getConfigurationIdsForNumChannels (0).empty());
    EXPECT_TRUE (getConfigurationIdsForNumChannels (11).empty());
    EXPECT_EQ (toVector (getConfigurationIdsUpToNumChannels (3)), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (getConfigurationIdsUpToNumChannels (0).empty());

    std::vector<int> all (20);
    for (int i = 0; i < 20; ++i)
        all[static_cast<std::size_t> (i)] = i;
    EXPECT_EQ (toVector (getConfigurationIdsUpToNumChannels (10)), all);
    // A limit above the largest layout is accepted and gives them all, whereas asking for the
    // default of 11 channels throws.
    EXPECT_EQ (toVector (getConfigurationIdsUpToNumChannels (25)), all);
}

TEST (ChannelConfiguration, WeightsFollowThePositions)
{
    const ChannelConfiguration itu (8);
    const std::vector<float> expected { 1.0f, 1.0f, 1.0f, 0.0f, 1.41f, 1.41f };
    for (int c = 0; c < itu.getNumChannels(); ++c)
        EXPECT_EQ (itu.getChannelWeight (c), expected[static_cast<std::size_t> (c)]) << c;
    // Six channels have the indices 0 to 5, so 6 and -1 lie just outside and give weight 0 instead
    // of an error.
    EXPECT_EQ (itu.getChannelWeight (6), 0.0f);
    EXPECT_EQ (itu.getChannelWeight (-1), 0.0f);

    const ChannelConfiguration atmos (18);
    EXPECT_EQ (atmos.getChannelTypes(), (std::vector<int> { 1, 2, 3, 6, 7, 8, 9, 15, 14 }));
    EXPECT_EQ (atmos.getChannelWeight (7), 1.41f);
    EXPECT_EQ (ChannelConfiguration (0).getChannelWeight (0), 1.0f);
    EXPECT_EQ (getChannelTypeWeight (16), 0.0f);
    EXPECT_EQ (getChannelTypeWeight (-3), 0.0f);
}

TEST (ChannelConfiguration, UnknownIdsAreRefused)
{
    for (int id : { 20, -1 })
    {
        // Braces are needed: with parentheses the statement would declare a variable named id.
        EXPECT_THROW (ChannelConfiguration { id }, std::out_of_range);
        EXPECT_THROW (getConfigurationIdentifier (id), std::out_of_range);
        EXPECT_THROW (getConfigurationShortName (id), std::out_of_range);
        EXPECT_THROW (getConfigurationDescription (id), std::out_of_range);
    }
}
