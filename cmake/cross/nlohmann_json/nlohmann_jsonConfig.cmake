# nlohmann-json is header-only, so the cross build uses the system's copy.
# Its own package config would put all of /usr/include on the include path,
# where glibc's headers would shadow mingw's; so only the nlohmann folder is
# offered, through a link in the build folder.
find_path(TARVOK_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARVOK_NLOHMANN_JSON_INCLUDE)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp not found; run scripts/setup.sh")
  return()
endif()

set(_tarvok_nlohmann_dir ${CMAKE_BINARY_DIR}/nlohmann_json/include)
if(NOT EXISTS ${_tarvok_nlohmann_dir}/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${_tarvok_nlohmann_dir})
  file(CREATE_LINK ${TARVOK_NLOHMANN_JSON_INCLUDE}/nlohmann ${_tarvok_nlohmann_dir}/nlohmann SYMBOLIC)
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_tarvok_nlohmann_dir})
endif()
unset(_tarvok_nlohmann_dir)
