# Precompiled headers for the clang builds (the test command's "Check" build and the
# fuzz build). Almost all of an unoptimised compile is parsing the Qt, GoogleTest and
# standard headers; clang reads a precompiled header lazily, so one shared header of
# each kind saves most of it. (GCC's precompiled headers are loaded whole and made
# the build slower, so the normal build has none.)
#
# Two headers are built once each: one for the libraries and programs, one with
# GoogleTest for the test programs. orbette_use_precompiled_headers(),
# called at the end of the top-level file, gives every target one of them.

function(orbette_add_pch name)
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtNetwork/QtNetwork>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional>
    <map> <memory> <optional> <set> <string> <string_view> <tuple> <utility> <vector>)
endfunction()

function(orbette_use_precompiled_headers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT (ORBETTE_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Check"))
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Network)
  orbette_add_pch(OrbettePchCode Qt6::Widgets Qt6::Network)
  # Not QtTest: Qt6::Test defines the test's own build folder, which differs between
  # targets, and a precompiled header must be made with the same definitions.
  orbette_add_pch(OrbettePchTest Qt6::Widgets Qt6::Network GTest::gtest)
  target_precompile_headers(OrbettePchTest PRIVATE <gtest/gtest.h>)

  orbette_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    if(t MATCHES "^OrbettePch")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    # A header is made with default visibility: a target that hides its symbols
    # compiles without one.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(visibility AND NOT visibility STREQUAL "default")
      continue()
    endif()
    # The headers are made position-independent, as Qt wants; a target must match.
    target_compile_options(${t} PRIVATE -fPIC)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs MATCHES "OrbetteTestMain|GTest::")
      target_precompile_headers(${t} REUSE_FROM OrbettePchTest)
    else()
      target_precompile_headers(${t} REUSE_FROM OrbettePchCode)
    endif()
  endforeach()
endfunction()
