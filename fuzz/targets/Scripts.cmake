orbette_add_fuzzer(avs_script_parse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AvsScriptParse.cpp
  LIBS OrbetteAvs)
