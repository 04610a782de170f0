# JUCE 8, compiled from Debian's module sources (unpacked by scripts/setup) into one static library.
# Built as its own target so that it compiles once and our own code never rebuilds it.

set(JUCE_ROOT "${CMAKE_SOURCE_DIR}/deps/juce/usr/share/juce" CACHE PATH "JUCE sources (usr/share/juce of juce-modules-source-data)")
set(JUCE_MODULES_DIR "${JUCE_ROOT}/modules")
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
  message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR}: run scripts/setup first")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_DEPS REQUIRED IMPORTED_TARGET
  alsa freetype2 fontconfig libcurl flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(JUCE_RUNTIME_HEADERS REQUIRED jack x11 xext xinerama xrandr xcursor xrender xcomposite)
find_package(Threads REQUIRED)

set(VAZIDODU_JUCE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils
  juce_dsp juce_cryptography)

set(juce_sources "")
foreach(m IN LISTS VAZIDODU_JUCE_MODULES)
  file(GLOB m_sources "${JUCE_MODULES_DIR}/${m}/${m}*.cpp" "${JUCE_MODULES_DIR}/${m}/${m}*.c")
  list(APPEND juce_sources ${m_sources})
endforeach()

# A sanitizer build folder may link the library another build folder made from these same
# sources and settings, instead of compiling JUCE once more (JUCE is never instrumented).
set(VAZIDODU_PREBUILT_JUCE "" CACHE FILEPATH "libjuce.a of another build folder of this tree, same build type")
if(VAZIDODU_PREBUILT_JUCE)
  add_library(juce STATIC IMPORTED GLOBAL)
  set_target_properties(juce PROPERTIES IMPORTED_LOCATION "${VAZIDODU_PREBUILT_JUCE}")
  set(juce_scope INTERFACE)
else()
  add_library(juce STATIC ${juce_sources})
  set(juce_scope PUBLIC)
endif()
target_compile_features(juce ${juce_scope} cxx_std_17)
target_include_directories(juce SYSTEM ${juce_scope}
  "${JUCE_MODULES_DIR}"
  "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
  ${JUCE_RUNTIME_HEADERS_INCLUDE_DIRS})

set(juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_AU=0
  JUCE_JACK=1 JUCE_ALSA=1
  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1
  JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
  JUCE_USE_MP3AUDIOFORMAT=0   # MP3 is read through libmpg123 (src/engine/Mpg123AudioFormat)
  JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=0
  $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1>)
foreach(m IN LISTS VAZIDODU_JUCE_MODULES)
  list(APPEND juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(juce ${juce_scope} ${juce_defs})
if(NOT VAZIDODU_PREBUILT_JUCE)
  # the name every patchbay shows for the program's JACK client
  target_compile_definitions(juce PRIVATE "JUCE_JACK_CLIENT_NAME=\"VAZI DODU\"")
  # JUCE's own code is not ours to warn about
  target_compile_options(juce PRIVATE -w)
endif()
target_link_libraries(juce ${juce_scope} PkgConfig::JUCE_DEPS Threads::Threads dl rt)
