# The runnable application folder: programs and shared libraries at its top,
# plug-ins in plugins/, external programs and our stand-ins in apps/.
set(ORBETTE_APP_DIR ${CMAKE_BINARY_DIR}/app)
set(ORBETTE_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ORBETTE_APP_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${ORBETTE_APP_DIR})
set(CMAKE_BUILD_RPATH "$ORIGIN;$ORIGIN/..")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
file(MAKE_DIRECTORY ${ORBETTE_APP_DIR}/plugins ${ORBETTE_APP_DIR}/apps
     ${ORBETTE_APP_DIR}/scripts ${ORBETTE_APP_DIR}/profiles)

# ffmpeg and ffprobe are reached through apps/, as the programs expect them there.
foreach(tool ffmpeg ffprobe)
  find_program(ORBETTE_${tool}_PATH ${tool})
  if(ORBETTE_${tool}_PATH)
    file(CREATE_LINK ${ORBETTE_${tool}_PATH} ${ORBETTE_APP_DIR}/apps/${tool} SYMBOLIC)
  else()
    message(WARNING "${tool} not found: apps/${tool} is missing")
  endif()
endforeach()

# A shared library of the suite, placed beside the programs.
function(orbette_add_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET default
    LIBRARY_OUTPUT_DIRECTORY ${ORBETTE_APP_DIR})
endfunction()

# A plug-in: X.so in plugins/, offering the ProgID "X.plugin".
function(orbette_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ORBETTE_APP_DIR}/plugins)
endfunction()

# A program in apps/.
function(orbette_add_app_tool name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORBETTE_APP_DIR}/apps)
endfunction()

# The full paths of the files a target lists.
function(orbette_source_paths target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(paths "")
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${folder}/${source}")
    endif()
    list(APPEND paths "${source}")
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# Turns moc off for a target none of whose files moc would read has anything for
# it: most test programs have no QObject of their own, and a moc step per program
# costs a compiler run and a scan of every source even when it finds nothing. moc
# reads the listed files and, beside each, the header of the same name.
function(orbette_automoc_if_needed target)
  orbette_source_paths(${target} sources)
  foreach(source ${sources})
    get_filename_component(dir "${source}" DIRECTORY)
    get_filename_component(base "${source}" NAME_WE)
    foreach(file "${source}" "${dir}/${base}.h")
      if(EXISTS "${file}")
        file(STRINGS "${file}" found LIMIT_COUNT 1
             REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include \"[^\"]*\\.moc\"|#include \"moc_")
        if(found)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# A GoogleTest program. LABELS x11 marks tests that need a real X server;
# tests sharing a RESOURCE_LOCK never run at the same time (the keyboard, the
# active window).
function(orbette_add_test name)
  # RUN_SERIAL: the tests run while no other test of the same run does (one that pauses
  # the display's window manager, say).
  cmake_parse_arguments(T "RUN_SERIAL" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  orbette_automoc_if_needed(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} OrbetteTestMain)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORBETTE_TEST_BIN_DIR})
  target_compile_definitions(${name} PRIVATE ORBETTE_BUILD_APP_DIR="${ORBETTE_APP_DIR}"
                             ORBETTE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # One label only: gtest_discover_tests would split a list of them.
  if(T_LABELS)
    set(labels ${T_LABELS})
  else()
    set(labels unit)
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_RUN_SERIAL)
    list(APPEND lock RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}" TIMEOUT 1500 ${lock})
endfunction()

# Every target defined in dir and the folders below it.
function(orbette_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orbette_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target "app": every program, plug-in, helper and shared library of `targets` that
# lands in the application folder, and so, through their links, all they are built from.
# The run command builds only it; the test programs and benchmarks are left out. Sets `out`
# to those targets.
function(orbette_add_app_target out)
  add_custom_target(app)
  set(found "")
  foreach(t ${ARGN})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(dir ${t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      get_target_property(dir ${t} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(dir STREQUAL "${ORBETTE_APP_DIR}" OR dir MATCHES "^${ORBETTE_APP_DIR}/")
      add_dependencies(app ${t})
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
