# Readers and writers of files that come from outside or go out: slide decks, marker
# scripts and the ASF headers they go into, ffprobe's answers and RSS feeds.
set(platform_fuzz ${CMAKE_CURRENT_LIST_DIR}/platform)
orbette_add_fuzzer(deck_text_read
  SOURCES ${platform_fuzz}/DeckTextRead.cpp
  LIBS OrbetteOffice)
orbette_add_fuzzer(deck_open_document_read
  SOURCES ${platform_fuzz}/DeckOpenDocumentRead.cpp
  LIBS OrbetteOffice)
orbette_add_fuzzer(marker_script_read
  SOURCES ${platform_fuzz}/MarkerScriptRead.cpp
  LIBS OrbetteWMedia)
orbette_add_fuzzer(ffprobe_output
  SOURCES ${platform_fuzz}/FfprobeOutput.cpp
  LIBS OrbetteAvs)
orbette_add_fuzzer(rss_feed_write
  SOURCES ${platform_fuzz}/RssFeedWrite.cpp
  LIBS OrbetteRss pugixml::pugixml)
orbette_add_fuzzer(asf_script_commands_write
  SOURCES ${platform_fuzz}/AsfScriptCommandsWrite.cpp
  LIBS OrbetteWMedia)
