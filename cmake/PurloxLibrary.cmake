# purlox_add_library(NAME [QT] HEADERS h... [SOURCES cpp...] [LINKS libs...])
#
# Adds a library whose users see only its own headers (and, through LINKS, the
# headers of what it links). The headers are linked into
# ${CMAKE_BINARY_DIR}/include/NAME/<folder from the source root>/, and that folder
# is the library's only include path, so code keeps writing
# #include "platform/core/SysUtils.h" but fails to compile when it includes a
# header of a library it does not link. A library without SOURCES is header-only.
# QT turns on the Qt code generators (moc, uic, rcc); they are off otherwise.
function(purlox_add_library name)
  cmake_parse_arguments(ARG "QT" "" "HEADERS;SOURCES;LINKS" ${ARGN})
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # Start from an empty folder so that a header removed from the list stops being visible.
  file(REMOVE_RECURSE ${include_root})
  foreach(header IN LISTS ARG_HEADERS)
    set(exposed ${include_root}/${folder}/${header})
    get_filename_component(exposed_dir ${exposed} DIRECTORY)
    file(MAKE_DIRECTORY ${exposed_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${exposed} SYMBOLIC)
  endforeach()

  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_HEADERS} ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX UNITY_BUILD ${PURLOX_UNITY_LIBRARIES})
    if(NOT ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
  else()
    add_library(${name} INTERFACE ${ARG_HEADERS})
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()
