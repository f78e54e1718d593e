# JUCE's modules are compiled once, into the plug-in's shared-code target
# "PelnLimiter". Tests and tools that need JUCE call peln_use_shared_code()
# to get its include paths and definitions and to link it, without compiling
# the modules again.
function(peln_use_shared_code target)
    # The framework's headers as system headers, as in the plug-in: their
    # warnings are not ours.
    target_include_directories(${target} SYSTEM PRIVATE ${JUCE_MODULES_DIR})
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:PelnLimiter,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:PelnLimiter,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE PelnLimiter)
endfunction()
