# The program's own code as floors, lowest first. A floor may include only itself and the floors
# below it, never one above or beside it. Each floor is one static library linked to the floors
# below it, and each is compiled with an include view: a folder in the build tree whose symlinks
# show only that floor and the floors below it. An include that reaches up or sideways finds no
# file and fails to compile.
#
#   floor       source folders (under src/)      sees
#   platform    platform                         -
#   services    app/services                     platform
#   look        deck/look                        platform services
#   units       units                            platform services look
#   update      update                           platform services look
#   host        host (not host/ui)               platform services look units
#   engine      engine                           ... host
#   project     project                          ... host engine
#   host_ui     host/ui                          ... host engine project
#   deck        deck (not deck/look)             ... host_ui update
#   app         app (not app/services)           everything
#
# Each source file belongs to the floor with the deepest folder that holds it (host/ui/X.cpp to
# host_ui, host/X.cpp to host), so nothing is compiled twice. app/Main.cpp is the executable's.
# Quoted includes are also searched in the including file's own folder, which no view can hide:
# a path with ".." climbs out of any view, and "ui/..." from host/ reaches the floor above it. The
# configure step refuses both.

set(VAZIDODU_FLOORS platform services look units update host engine project host_ui deck app)
set(floor_platform_dirs platform)
set(floor_services_dirs app/services)
set(floor_look_dirs     deck/look)
set(floor_units_dirs    units)
set(floor_update_dirs   update)
set(floor_host_dirs     host)
set(floor_engine_dirs   engine)
set(floor_project_dirs  project)
set(floor_host_ui_dirs  host/ui)
set(floor_deck_dirs     deck)
set(floor_app_dirs      app)
set(floor_platform_below "")
set(floor_services_below platform)
set(floor_look_below     services)
set(floor_units_below    look)
set(floor_update_below   look)
set(floor_host_below     units)
set(floor_engine_below   host)
set(floor_project_below  engine)
set(floor_host_ui_below  project)
set(floor_deck_below     host_ui update)
set(floor_app_below      deck)

set(src_root "${CMAKE_SOURCE_DIR}/src")
set(views_root "${CMAKE_BINARY_DIR}/floors")

# every floor's folders, and each floor's whole set of visible floors (itself and all below)
set(all_floor_dirs "")
foreach(floor IN LISTS VAZIDODU_FLOORS)
  list(APPEND all_floor_dirs ${floor_${floor}_dirs})
  set(floor_${floor}_sees ${floor})
  foreach(below IN LISTS floor_${floor}_below)
    list(APPEND floor_${floor}_sees ${floor_${below}_sees})
  endforeach()
  list(REMOVE_DUPLICATES floor_${floor}_sees)
endforeach()

# the floor that owns a source file: the one with the deepest folder holding it
function(vazidodu_owning_floor rel out_var)
  set(best "")
  set(best_len -1)
  foreach(floor IN LISTS VAZIDODU_FLOORS)
    foreach(dir IN LISTS floor_${floor}_dirs)
      string(LENGTH "${dir}" len)
      if(rel MATCHES "^${dir}/" AND len GREATER best_len)
        set(best ${floor})
        set(best_len ${len})
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${best}" PARENT_SCOPE)
endfunction()

# Writes the include view of one floor: a symlink per visible folder; a visible folder that holds
# a hidden one (host/ without host/ui) becomes a real folder with a symlink per entry it may show.
function(vazidodu_floor_view floor view_dir)
  set(visible "")
  foreach(f IN LISTS floor_${floor}_sees)
    list(APPEND visible ${floor_${f}_dirs})
  endforeach()
  file(REMOVE_RECURSE "${view_dir}")   # removes the links, never what they point at
  foreach(dir IN LISTS visible)
    set(covered FALSE)
    foreach(other IN LISTS visible)
      if(dir MATCHES "^${other}/")
        set(covered TRUE)
      endif()
    endforeach()
    if(covered)
      continue()
    endif()
    set(hidden "")
    foreach(other IN LISTS all_floor_dirs)
      if(other MATCHES "^${dir}/" AND NOT other IN_LIST visible)
        list(APPEND hidden "${other}")
      endif()
    endforeach()
    get_filename_component(parent "${view_dir}/${dir}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT hidden)
      file(CREATE_LINK "${src_root}/${dir}" "${view_dir}/${dir}" SYMBOLIC)
    else()
      file(MAKE_DIRECTORY "${view_dir}/${dir}")
      file(GLOB entries LIST_DIRECTORIES true RELATIVE "${src_root}/${dir}" "${src_root}/${dir}/*")
      foreach(entry IN LISTS entries)
        if("${dir}/${entry}" IN_LIST hidden)
          continue()
        endif()
        foreach(h IN LISTS hidden)
          if(h MATCHES "^${dir}/${entry}/")
            message(FATAL_ERROR "Floors: ${h} lies more than one folder below ${dir}")
          endif()
        endforeach()
        file(CREATE_LINK "${src_root}/${dir}/${entry}" "${view_dir}/${dir}/${entry}" SYMBOLIC)
      endforeach()
    endif()
  endforeach()
endfunction()

# the sources, each given to its floor
file(GLOB_RECURSE floor_sources CONFIGURE_DEPENDS "${src_root}/*.cpp" "${src_root}/*.h")
list(FILTER floor_sources EXCLUDE REGEX "/src/app/Main\\.cpp$")
foreach(floor IN LISTS VAZIDODU_FLOORS)
  set(floor_${floor}_sources "")
endforeach()
foreach(path IN LISTS floor_sources)
  file(RELATIVE_PATH rel "${src_root}" "${path}")
  vazidodu_owning_floor("${rel}" floor)
  if(NOT floor)
    message(FATAL_ERROR "Floors: src/${rel} lies in no floor's folder")
  endif()
  list(APPEND floor_${floor}_sources "${path}")
  file(STRINGS "${path}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
  if(climbing)
    message(FATAL_ERROR "Floors: src/${rel} includes through \"..\"; name the file from src/ instead")
  endif()
  # a floor folder inside this file's own folder that its floor may not see (host/ui for host/):
  # the view hides it, but a quoted include relative to the file would still find it
  get_filename_component(own_dir "${rel}" DIRECTORY)
  set(seen_dirs "")
  foreach(f IN LISTS floor_${floor}_sees)
    list(APPEND seen_dirs ${floor_${f}_dirs})
  endforeach()
  foreach(other IN LISTS all_floor_dirs)
    if(other MATCHES "^${own_dir}/(.+)$" AND NOT other IN_LIST seen_dirs)
      file(STRINGS "${path}" reaching REGEX "^[ \t]*#[ \t]*include[ \t]*\"${CMAKE_MATCH_1}/")
      if(reaching)
        message(FATAL_ERROR "Floors: src/${rel} includes from ${other}, a floor above its own")
      endif()
    endif()
  endforeach()
endforeach()

foreach(floor IN LISTS VAZIDODU_FLOORS)
  set(target vazidodu_${floor})
  set(view "${views_root}/${floor}")
  vazidodu_floor_view(${floor} "${view}")
  add_library(${target} STATIC ${floor_${floor}_sources})
  target_include_directories(${target} PRIVATE "${view}")
  foreach(below IN LISTS floor_${floor}_below)
    target_link_libraries(${target} PUBLIC vazidodu_${below})
  endforeach()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  vazidodu_instrument(${target})
endforeach()
# The view of the executable's floor, for app/Main.cpp.
set(VAZIDODU_APP_VIEW "${views_root}/app")

target_link_libraries(vazidodu_platform PUBLIC juce)
target_compile_definitions(vazidodu_platform PUBLIC VAZIDODU_VERSION="${PROJECT_VERSION}")
# the embedded files: EmbeddedResources looks them up, the deck look reads its pictures and fonts
target_link_libraries(vazidodu_services PUBLIC vazidodu_resources)

pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)   # the digest that tells a file by its bytes
target_link_libraries(vazidodu_platform PRIVATE PkgConfig::XXHASH)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)   # the reader of outside XML
target_link_libraries(vazidodu_services PRIVATE PkgConfig::EXPAT)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)   # the MP3 decoder
target_link_libraries(vazidodu_engine PRIVATE PkgConfig::MPG123)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)   # the resampler of imports and loads
target_link_libraries(vazidodu_engine PRIVATE PkgConfig::SOXR)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)   # the stem split's real transforms
target_link_libraries(vazidodu_project PRIVATE PkgConfig::FFTW3F)
# its square roots are of sums of squares and never set errno: without the errno check the
# compiler vectorises them (the same correctly rounded results, four or eight at a time)
set_source_files_properties(src/project/StemSeparation.cpp PROPERTIES COMPILE_OPTIONS -fno-math-errno)

# JUCE's code that outside files reach: in a sanitizer build that links a prebuilt JUCE, the JUCE
# modules named in VAZIDODU_INSTRUMENTED_JUCE are compiled once more, instrumented, and the linker
# takes those copies in place of the library's. They go into the lowest floor: that library comes
# last before JUCE on every link line, after every floor that calls them, so the copies are the
# ones found first (and, once taken, leave nothing of the library's own copies to take).
# juce_audio_formats holds the FLAC and Ogg Vorbis readers imports meet; the fuzz build also
# names juce_audio_basics and juce_core, which that code and our readers stand on (sample
# conversion, channel sets; streams, text, XML), and juce_graphics, whose text shaper lays out
# every name and text from outside that the program shows: without them what goes wrong there is
# neither seen nor steered towards.
set(VAZIDODU_INSTRUMENTED_JUCE "juce_audio_formats" CACHE STRING
    "JUCE modules compiled once more with the sanitizers when a prebuilt JUCE is linked")
if(VAZIDODU_PREBUILT_JUCE AND VAZIDODU_SANITIZE AND NOT VAZIDODU_SANITIZE MATCHES "thread")
  foreach(m IN LISTS VAZIDODU_INSTRUMENTED_JUCE)
    if(NOT m IN_LIST VAZIDODU_JUCE_MODULES)
      message(FATAL_ERROR "VAZIDODU_INSTRUMENTED_JUCE: ${m} is no JUCE module of the build")
    endif()
    add_library(${m}_instrumented OBJECT "${JUCE_MODULES_DIR}/${m}/${m}.cpp")
    target_link_libraries(${m}_instrumented PRIVATE juce)
    target_compile_options(${m}_instrumented PRIVATE -w)
    vazidodu_instrument(${m}_instrumented)
    target_sources(vazidodu_platform PRIVATE $<TARGET_OBJECTS:${m}_instrumented>)
  endforeach()
endif()

# All floors together, for the tests, benchmarks and fuzz targets, which may include any of them.
add_library(vazidodu_core INTERFACE)
target_link_libraries(vazidodu_core INTERFACE vazidodu_app)
target_include_directories(vazidodu_core INTERFACE "${src_root}")
