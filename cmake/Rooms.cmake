# rorode_room(<name> [FOLDER <folder>] [USES <room>...] [PRIVATE <library>...] [EXCLUDE <regex>])
#
# Makes the library rorode_<name> of every source file below the folder (by default <name>). Its
# headers are included as "<name>/file.h", through a link that only its users have on their include
# path, so an include that points the wrong way does not compile. The target check-includes
# compiles each header alone, with only its room's path, so that the rule holds for headers too.
function(rorode_room name)
  cmake_parse_arguments(PARSE_ARGV 1 room "" "FOLDER;EXCLUDE" "USES;PRIVATE")
  if(NOT room_FOLDER)
    set(room_FOLDER ${name})
  endif()
  get_filename_component(folder ${room_FOLDER} ABSOLUTE)
  set(include_root ${PROJECT_BINARY_DIR}/rooms/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${folder} ${include_root}/${name} SYMBOLIC)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(room_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ${room_EXCLUDE})
  endif()
  list(TRANSFORM room_USES PREPEND rorode_)
  if(sources)
    add_library(rorode_${name} STATIC ${sources})
    target_include_directories(rorode_${name} PUBLIC ${include_root})
    target_link_libraries(rorode_${name} PUBLIC ${room_USES} PRIVATE ${room_PRIVATE})
  else()
    add_library(rorode_${name} INTERFACE)
    target_include_directories(rorode_${name} INTERFACE ${include_root})
    target_link_libraries(rorode_${name} INTERFACE ${room_USES})
  endif()
  rorode_check_room_headers(${name} ${folder} "${room_EXCLUDE}")
endfunction()

# A header is compiled in the sources of whichever room includes it, with that room's path. So that
# a header cannot name a room that its own does not use, lean on an include that it does not make,
# or show its users a private library, each header gets a source file of its own that includes only
# it.
function(rorode_check_room_headers name folder exclude)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
  if(exclude)
    list(FILTER headers EXCLUDE REGEX ${exclude})
  endif()
  if(NOT headers)
    return()
  endif()
  set(sources)
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative ${folder} ${header})
    set(source ${PROJECT_BINARY_DIR}/include_checks/${name}/${relative}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${name}/${relative}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  add_library(rorode_${name}_headers OBJECT EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(rorode_${name}_headers PRIVATE rorode_${name})
  if(NOT TARGET check-includes)
    add_custom_target(check-includes)
  endif()
  add_dependencies(check-includes rorode_${name}_headers)
endfunction()
