# The version is the system package's.
set(_tarvok_system_version /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
if(EXISTS ${_tarvok_system_version})
  include(${_tarvok_system_version})
else()
  set(PACKAGE_VERSION "unknown")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
unset(_tarvok_system_version)
