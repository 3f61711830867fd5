# The authoring program's documents: project files, settings, the POST and
# MULTIMEDIA documents with their transition options, and project archives.
set(authoring_fuzz ${CMAKE_CURRENT_LIST_DIR}/authoring)
add_library(OrbetteAuthoringFuzzSupport STATIC
  ${authoring_fuzz}/ScriptCheck.h ${authoring_fuzz}/ScriptCheck.cpp)
target_include_directories(OrbetteAuthoringFuzzSupport PUBLIC ${authoring_fuzz})
target_link_libraries(OrbetteAuthoringFuzzSupport PUBLIC OrbettePrompter OrbetteAvs OrbetteFuzzSupport)

foreach(target
    project_file_read:ProjectFileRead
    settings_file_read:SettingsFileRead
    multimedia_document_read:MultimediaDocumentRead
    transition_param_read:TransitionParamRead
    post_document_read:PostDocumentRead
    project_archive_unpack:ProjectArchiveUnpack)
  string(REPLACE ":" ";" parts ${target})
  list(GET parts 0 name)
  list(GET parts 1 source)
  orbette_add_fuzzer(${name}
    SOURCES ${authoring_fuzz}/${source}.cpp
    LIBS OrbetteAuthoringDocuments OrbetteAuthoringFuzzSupport)
endforeach()

# The publishing plug-in's own reader of the settings file.
orbette_add_fuzzer(plugin_settings_read
  SOURCES ${authoring_fuzz}/PluginSettingsRead.cpp
  LIBS ZelvoHVDocuments OrbetteAuthoringFuzzSupport)
