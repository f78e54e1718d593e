#pragma once

#include <cstdint>

// Our own stand-in for the plain types and constants of the AAX interface
// that the offline bridge and the effect description use. Only what this
// plug-in needs is here.

using AAX_Result = std::int32_t;

enum AAX_EError : AAX_Result
{
    AAX_SUCCESS = 0,
    AAX_ERROR_NULL_ARGUMENT = -20001,
    AAX_ERROR_INVALID_ARGUMENT = -20002,
    AAX_ERROR_INCORRECT_STEM_FORMAT = -20003,
    AAX_ERROR_PLUGIN_NOT_INITIALIZED = -20004,
    AAX_ERROR_UNKNOWN_EXCEPTION = -20005,
    AAX_ERROR_OUT_OF_MEMORY = -20006,
};

// Identifiers under which the effect description registers its factories.
enum AAX_EProcPtrID : std::int32_t
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
    kAAX_ProcPtrID_Create_HostProcessor = 3,
};

// Component-description properties.
enum AAX_EProperty : std::uint32_t
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_RequiresAnalysis = 102,
    AAX_eProperty_OptionalAnalysis = 103,
};

// Channel formats of a stem; the value is the channel count.
enum AAX_EStemFormat : std::int32_t
{
    AAX_eStemFormat_None = 0,
    AAX_eStemFormat_Mono = 1,
    AAX_eStemFormat_Stereo = 2,
};

enum AAX_EPlugInCategory : std::uint32_t
{
    AAX_ePlugInCategory_Dynamics = 0x00000002,
};

constexpr std::uint32_t aaxFourCharCode (const char (&code)[5])
{
    return (std::uint32_t (std::uint8_t (code[0])) << 24) | (std::uint32_t (std::uint8_t (code[1])) << 16)
         | (std::uint32_t (std::uint8_t (code[2])) << 8) | std::uint32_t (std::uint8_t (code[3]));
}
