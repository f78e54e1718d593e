-- Creates a session with one stereo track that holds the limiter at a
-- threshold of -1 dB, and saves it.
--   ardour7-lua make_session.lua SESSION_DIR SESSION_NAME
local dir, name = arg[1], arg[2]
assert(dir and name, "usage: make_session.lua SESSION_DIR SESSION_NAME")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = create_session(dir, name, 48000)
assert(session, "the session could not be created")

local tracks = session:new_audio_track(2, 2, nil, 1, "Limited", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "the track could not be created")
local track = tracks:front()

local plugin = ARDOUR.LuaAPI.new_plugin(session, "Peln Limiter", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "the scanned VST3 is not known to the session")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in could not be inserted")

-- The host sees every parameter as 0..1: the threshold's -60..0 dB maps
-- linearly onto it.
assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, 59 / 60), "the threshold could not be set")
print("latency: " .. plugin:signal_latency() .. " samples")

assert(session:save_state("", false, false, false, false, false) == 0, "the session could not be saved")
close_session()
