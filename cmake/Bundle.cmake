# `cmake --install` lays the programs out as the Mac bundle tree, so that the programs find the
# shared Resources folder four levels above the main executable and seven above the agent's:
#   NorquilWipe.app/Contents/Resources/{Preferences.plist,NorquilWipeLink.plist,help/,Eula.txt,Eula.pdf,UpdateKey.pem}
#   NorquilWipe.app/Contents/Resources/NorquilWipe.app/Contents/MacOS/NorquilWipe
#   .../MacOS/NorquilWipeAgent.app/Contents/MacOS/{NorquilWipeAgent,norquil-service}
# (the service command starts the agent that lies beside it).
set(NORQUIL_OUTER "NorquilWipe.app/Contents/Resources")
set(NORQUIL_MAIN_MACOS "${NORQUIL_OUTER}/NorquilWipe.app/Contents/MacOS")
set(NORQUIL_AGENT_MACOS "${NORQUIL_MAIN_MACOS}/NorquilWipeAgent.app/Contents/MacOS")

install(TARGETS NorquilWipe RUNTIME DESTINATION ${NORQUIL_MAIN_MACOS})
install(TARGETS macsim macsim-files RUNTIME DESTINATION ${NORQUIL_MAIN_MACOS})
install(TARGETS NorquilWipeAgent norquil-service RUNTIME DESTINATION ${NORQUIL_AGENT_MACOS})
install(FILES bundle/Preferences.plist bundle/NorquilWipeLink.plist bundle/Eula.txt bundle/Eula.pdf
        bundle/UpdateKey.pem
        DESTINATION ${NORQUIL_OUTER})
install(DIRECTORY bundle/help DESTINATION ${NORQUIL_OUTER})
# The boot files of the bootable disc, one folder per system version, in the inner bundle's
# Resources folder (the builder finds it one level above its executable folder).
install(DIRECTORY bundle/.proddb.bundle
        DESTINATION ${NORQUIL_OUTER}/NorquilWipe.app/Contents/Resources USE_SOURCE_PERMISSIONS)
