# kvbase_audio: WAV files, MP3 decoding over libmpg123, playback over ALSA.
file(GLOB _audio_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/audio/*.cpp)
if(NOT _audio_src)
    return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)

add_library(kvbase_audio SHARED)
target_link_libraries(kvbase_audio PUBLIC kvbase PRIVATE PkgConfig::ALSA PkgConfig::MPG123)
ostrel_module(kvbase_audio kvbase/audio)
# The tests make their media with sox and lame and compare with mpg123 (scripts/install-deps).
ostrel_tests(kvbase/audio kvbase_audio)
