# Cross build for 64-bit Windows with mingw-w64; tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOK_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix variants: the -win32 ones lack std::thread and std::mutex.
set(CMAKE_C_COMPILER ${TARVOK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVOK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so the executables run under Wine without mingw's DLLs beside them.
# In C++23 mode GCC 12 defines type_info::operator== inline while the static
# libstdc++ also carries it (GCC bug 110572); both copies are the same code, so
# the linker may keep either. The Linux build still reports real duplicates.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# Debian's wine64 comes without its preloader, so nothing keeps the loader's
# randomized heap out of the low range Wine needs: about one start in 1,500
# ended at once with status 1 ("failed to map the shared user data"). With
# randomization off the heap sits at a fixed place below that range.
set(CMAKE_CROSSCOMPILING_EMULATOR setarch;-R;wine)

# Header-only nlohmann-json comes from the build machine (see cross/nlohmann_json).
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/nlohmann_json CACHE PATH "nlohmann-json for the cross build")

# Targets whose entry point is wmain link with -municode themselves.
