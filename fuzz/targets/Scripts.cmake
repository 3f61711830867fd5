orbette_add_fuzzer(avs_script_parse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AvsScriptParse.cpp
  LIBS OrbetteAvs)
orbette_add_fuzzer(avs_script_eval
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AvsScriptEval.cpp
  LIBS OrbetteAvs)
orbette_add_fuzzer(qt_text_track
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtTextTrack.cpp
  LIBS ZelvoQTTrack)
orbette_add_fuzzer(qt_movie_open
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtMovieOpen.cpp
  LIBS ZelvoQTTrack)
