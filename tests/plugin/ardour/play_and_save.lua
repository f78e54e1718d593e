-- Loads a session, plays it from sample 0 until the transport has passed
-- SECONDS, stops and saves. Waits for states, not for times; the limits only
-- end a hang.
--   ardour7-lua play_and_save.lua SESSION_DIR SESSION_NAME SECONDS
local dir, name, seconds = arg[1], arg[2], tonumber(arg[3])
assert(dir and name and seconds, "usage: play_and_save.lua SESSION_DIR SESSION_NAME SECONDS")

local hangLimitUs = 120 * 1000 * 1000

-- Polls condition every 10 ms until it holds; fails with what after the limit.
local function waitFor(what, condition)
  local start = ARDOUR.LuaAPI.monotonic_time()
  while not condition() do
    assert(ARDOUR.LuaAPI.monotonic_time() - start < hangLimitUs, "timed out waiting for " .. what)
    ARDOUR.LuaAPI.usleep(10000)
  end
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = load_session(dir, name)
assert(session, "the session could not be loaded")
waitFor("the engine", function() return AudioEngine:running() end)

local track = session:route_by_name("Limited")
assert(not track:isnil(), "no track")
local plugin = track:nth_plugin(0)
assert(not plugin:isnil() and plugin:display_name() == "Peln Limiter", "the plug-in was not restored")

session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
waitFor("the locate to 0", function() return session:transport_stopped() and session:transport_sample() == 0 end)

session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
waitFor("the transport to roll", function() return session:transport_rolling() end)
local target = math.floor(seconds * session:nominal_sample_rate())
waitFor("the transport to pass " .. target, function() return session:transport_sample() >= target end)

session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
waitFor("the transport to stop", function() return session:transport_stopped() end)
print("played to sample " .. session:transport_sample())

assert(session:save_state("", false, false, false, false, false) == 0, "the session could not be saved")
close_session()
