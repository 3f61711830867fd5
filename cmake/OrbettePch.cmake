# How each target is compiled, decided at the end of the top-level file
# (orbette_finish_targets()), once every target is known.
#
# One build serves both the run command and the tests. What the application folder holds
# (the target "app") and all it is built from are compiled with the build type's flags
# (optimised, with line tables); they are what the tests test and what the run command
# starts. The rest is only for the tests and benchmarks (test programs, their support, the
# emulator's helpers): compiled unoptimised and without debug information, which compiles
# about three times faster.
#
# With clang every target compiles through a precompiled header of the Qt, GoogleTest and
# standard headers (clang reads one lazily; GCC loads it whole and is slower with one, so a
# GCC build has none): almost all of a compile is parsing those headers, and a file
# compiles in a quarter of the time. The header and the batches (below) only speed the build
# up: every file includes what it uses, which tools/check-includes.sh proves by compiling
# each file alone, without the header.
#
# The fuzz build (tools/fuzz.sh) compiles everything alike, with the sanitizers, and gives
# every target a precompiled header.

function(orbette_add_pch name)
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
  # Made only where a target uses it.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF EXCLUDE_FROM_ALL ON)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtNetwork/QtNetwork>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional>
    <map> <memory> <optional> <set> <string> <string_view> <tuple> <utility> <vector>)
endfunction()

# The targets that `targets` link, directly or through others, `targets` included.
function(orbette_link_closure out)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      get_target_property(added ${t} MANUALLY_ADDED_DEPENDENCIES)
      list(APPEND links ${direct} ${added})
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    list(APPEND links ${interface})
    foreach(link ${links})
      # "$<LINK_ONLY:x>" names x; other expressions and the "::@(…)" markers of links
      # made from another folder name no target.
      string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]*)>$" "\\1" link "${link}")
      if(link AND NOT link MATCHES "[$<>@]" AND TARGET ${link})
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target compiles in batches of files, each batch one compiler run (a unity build): the
# headers, their templates and inline functions are compiled once a batch instead of once a
# file, which takes a quarter off the build. A few files keep their own run: their file-local
# helpers share names with those of another file of the same target. So does the tests' main(),
# which a test program that has its own must be able to leave out of the library.
set(ORBETTE_UNITY_APART
  HVServiceClient/HVServiceAssetLibrary.cpp
  HVServiceClient/HVServicePolls.cpp
  HVServiceClient/HVServiceReports.cpp
  HVServiceClient/tests/ContentOperationsTest.cpp
  authoring/MainFrmPlayback.cpp
  authoring/MainFrmRecording.cpp
  authoring/MainFrmSlides.cpp
  authoring/assembly/EmbedScript.cpp
  authoring/assembly/MainScript.cpp
  authoring/assembly/PostScript.cpp
  authoring/dialogs/tests/ProjectDlgTest.cpp
  authoring/layout/TransitionParam.cpp
  authoring/rss/RSSItem.cpp
  platform/avs/FilterGraphBuilder.cpp
  platform/avs/Renderer.cpp
  platform/avs/tests/MediaReadingTest.cpp
  platform/safefile/PartialFile.cpp
  platform/wmedia/tests/WMSessionTest.cpp
  publishing_plugin/HVImportContacts.cpp
  publishing_plugin/QuotaGate.cpp
  publishing_plugin/TriStateButton.cpp
  publishing_plugin/tests/AccountTabServiceTest.cpp
  service_controls/ProjectList.cpp
  tests/support/QtTestMain.cpp)

function(orbette_unity_build t)
  set_target_properties(${t} PROPERTIES UNITY_BUILD ON)
  orbette_source_paths(${t} sources)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
    if(name IN_LIST ORBETTE_UNITY_APART)
      set_source_files_properties(${source} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# moc, through cmake/moc.sh.in, which gives it the suite's and Qt's include folders only.
function(orbette_own_moc out)
  get_target_property(ORBETTE_MOC_EXECUTABLE Qt6::moc IMPORTED_LOCATION)
  # Qt's headers: the folder that holds QtCore's.
  get_target_property(qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  list(FILTER qt_includes INCLUDE REGEX "/QtCore$")
  if(NOT qt_includes)
    message(FATAL_ERROR "Qt6::Core names no QtCore include folder")
  endif()
  list(GET qt_includes 0 qt_headers)
  get_filename_component(qt_headers ${qt_headers} DIRECTORY)
  set(ORBETTE_MOC_KEPT "")
  foreach(dir ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${qt_headers})
    string(APPEND ORBETTE_MOC_KEPT "|\"-I${dir}\"|\"-I${dir}\"/*")
  endforeach()
  string(SUBSTRING "${ORBETTE_MOC_KEPT}" 1 -1 ORBETTE_MOC_KEPT)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/moc.sh.in ${CMAKE_BINARY_DIR}/moc @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out} ${CMAKE_BINARY_DIR}/moc PARENT_SCOPE)
endfunction()

function(orbette_finish_targets)
  orbette_collect_targets(${CMAKE_SOURCE_DIR} targets)
  orbette_own_moc(moc)
  orbette_add_app_target(app_targets ${targets})
  orbette_link_closure(shipped ${app_targets})

  set(use_pch OFF)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(use_pch ON)
    find_package(Qt6 REQUIRED COMPONENTS Network)
    # The shipped code's headers are made with the build type's flags, as its files are;
    # the tests' unoptimised. A target that hides its symbols needs a header made so.
    orbette_add_pch(OrbettePchShipped Qt6::Widgets Qt6::Network)
    orbette_add_pch(OrbettePchShippedHidden Qt6::Widgets Qt6::Network)
    orbette_add_pch(OrbettePchCode Qt6::Widgets Qt6::Network)
    orbette_add_pch(OrbettePchCodeHidden Qt6::Widgets Qt6::Network)
    set_target_properties(OrbettePchShippedHidden OrbettePchCodeHidden PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    list(APPEND shipped OrbettePchShipped OrbettePchShippedHidden)
    # Not QtTest: Qt6::Test defines the test's own build folder, which differs between
    # targets, and a precompiled header must be made with the same definitions.
    orbette_add_pch(OrbettePchTest Qt6::Widgets Qt6::Network GTest::gtest)
    target_precompile_headers(OrbettePchTest PRIVATE <gtest/gtest.h>)
    list(APPEND targets OrbettePchShipped OrbettePchShippedHidden OrbettePchCode OrbettePchCodeHidden
                        OrbettePchTest)
  endif()

  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    set(for_tests_only ON)
    if(t IN_LIST shipped)
      set(for_tests_only OFF)
    endif()
    if(for_tests_only AND NOT ORBETTE_FUZZ)
      target_compile_options(${t} PRIVATE -O0 -g0)
    endif()
    if(NOT t MATCHES "^OrbettePch")
      orbette_unity_build(${t})
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${moc})
    endif()
    if(NOT use_pch OR t MATCHES "^OrbettePch")
      continue()
    endif()
    # The header must be made with the target's own visibility of symbols.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    get_target_property(inlines_hidden ${t} VISIBILITY_INLINES_HIDDEN)
    set(variant "")
    if(visibility STREQUAL "hidden" AND inlines_hidden)
      set(variant Hidden)
    elseif(visibility AND NOT visibility STREQUAL "default")
      continue()
    endif()
    # The headers are made position-independent, as Qt wants; a target must match.
    target_compile_options(${t} PRIVATE -fPIC)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs MATCHES "OrbetteTestMain|GTest::")
      if(variant)
        continue()
      endif()
      target_precompile_headers(${t} REUSE_FROM OrbettePchTest)
    elseif(NOT for_tests_only AND NOT ORBETTE_FUZZ)
      target_precompile_headers(${t} REUSE_FROM OrbettePchShipped${variant})
    else()
      target_precompile_headers(${t} REUSE_FROM OrbettePchCode${variant})
    endif()
  endforeach()
endfunction()
