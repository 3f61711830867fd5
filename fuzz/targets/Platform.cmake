# Readers and writers of files that come from outside or go out: slide decks, marker
# scripts and the ASF headers they go into, media files and their facts (what their streams
# state, and the records of them kept on disk) and RSS feeds.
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
orbette_add_fuzzer(media_facts_report
  SOURCES ${platform_fuzz}/MediaFactsReport.cpp
  LIBS OrbetteAvs)
orbette_add_fuzzer(media_facts_record
  SOURCES ${platform_fuzz}/MediaFactsRecord.cpp
  LIBS OrbetteAvs)
# The reader module itself (built into the target), over files of any bytes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
orbette_add_fuzzer(media_reader_file
  SOURCES ${platform_fuzz}/MediaReaderFile.cpp ${CMAKE_SOURCE_DIR}/platform/avs/MediaReader.cpp
  LIBS OrbetteAvs PkgConfig::FUZZ_LIBAV)
# AVI files read from their headers alone, held against the reader module's reading of them.
orbette_add_fuzzer(avi_header_read
  SOURCES ${platform_fuzz}/AviHeaderRead.cpp ${CMAKE_SOURCE_DIR}/platform/avs/MediaReader.cpp
  LIBS OrbetteAvs PkgConfig::FUZZ_LIBAV)
orbette_add_fuzzer(rss_feed_write
  SOURCES ${platform_fuzz}/RssFeedWrite.cpp
  LIBS OrbetteRss pugixml::pugixml)
orbette_add_fuzzer(asf_script_commands_write
  SOURCES ${platform_fuzz}/AsfScriptCommandsWrite.cpp
  LIBS OrbetteWMedia)
