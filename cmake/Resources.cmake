# The 23 files the program carries inside itself.
# Fonts come from npm (node_modules), the store catalogue from src/resources; the pictures and
# the faceplate layout documents are made at build time by our own generator (tools/assetgen),
# the faceplate pictures and "controls.json" / "meters.json" from one geometry table. They are
# linked in with the assembler's .incbin, which is much faster to build than byte arrays in C++.

set(VAZIDODU_FONT_DIR "${CMAKE_SOURCE_DIR}/node_modules/@expo-google-fonts")
set(res_dir "${CMAKE_BINARY_DIR}/resources")
set(gen_dir "${CMAKE_BINARY_DIR}/generated")
set(VAZIDODU_RESOURCES_INCLUDE_DIR "${gen_dir}")
file(MAKE_DIRECTORY "${res_dir}" "${gen_dir}")

# identifier | source file or "generated"
set(VAZIDODU_RESOURCES
  "Righteous_ttf|${VAZIDODU_FONT_DIR}/righteous/400Regular/Righteous_400Regular.ttf"
  "SpaceMono_ttf|${VAZIDODU_FONT_DIR}/space-mono/400Regular/SpaceMono_400Regular.ttf"
  "SpaceMonoBold_ttf|${VAZIDODU_FONT_DIR}/space-mono/700Bold/SpaceMono_700Bold.ttf"
  "fx_wood_png|generated"
  "vazidodu_mark_png|generated"
  "vazidodu_icon_png|generated"
  "deck_logo_plate_png|generated"
  "deck_nameplate_png|generated"
  "Oswald_ttf|${VAZIDODU_FONT_DIR}/oswald/400Regular/Oswald_400Regular.ttf"
  "BebasNeue_ttf|${VAZIDODU_FONT_DIR}/bebas-neue/400Regular/BebasNeue_400Regular.ttf"
  "marketplace_json|${CMAKE_SOURCE_DIR}/src/resources/marketplace.json"
  "controls_json|generated"
  "meters_json|generated"
  "orvostressor_png|generated"
  "clasko_png|generated"
  "zendra_png|generated"
  "tavik_png|generated"
  "redolo_png|generated"
  "preamp_png|generated"
  "spoolix_png|generated"
  "dimension_png|generated"
  "sibbit_png|generated"
  "spring_png|generated")

foreach(f IN ITEMS
    "${VAZIDODU_FONT_DIR}/righteous/400Regular/Righteous_400Regular.ttf"
    "${VAZIDODU_FONT_DIR}/space-mono/400Regular/SpaceMono_400Regular.ttf")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "Font ${f} missing: run scripts/setup first")
  endif()
endforeach()

# The picture generator: our own drawing code, on JUCE's software renderer.
add_executable(vazidodu_assetgen tools/assetgen/AssetGen.cpp tools/assetgen/Textures.cpp tools/assetgen/Hardware.cpp
  tools/assetgen/Meters.cpp tools/assetgen/Faceplates.cpp tools/assetgen/BrandArt.cpp tools/assetgen/FaceplateTable.cpp)
target_link_libraries(vazidodu_assetgen PRIVATE juce)
target_compile_options(vazidodu_assetgen PRIVATE -Wall -Wextra)
set_target_properties(vazidodu_assetgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

set(generated_files "")
set(asm "${gen_dir}/EmbeddedData.S")
set(asm_text "    .section .rodata\n")
set(table_entries "")
set(header_decls "")
set(all_inputs "")
foreach(entry IN LISTS VAZIDODU_RESOURCES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 id)
  list(GET parts 1 src)
  if(src STREQUAL "generated")
    string(REGEX REPLACE "_([a-z]+)$" ".\\1" fname "${id}")
    set(src "${res_dir}/${fname}")
    list(APPEND generated_files "${src}")
  endif()
  list(APPEND all_inputs "${src}")
  string(REGEX REPLACE "_([a-z]+)$" ".\\1" fname "${id}")
  # the bytes, a terminating zero (handy for the JSON texts) and the size as a 32-bit word
  string(APPEND asm_text
    "    .global vzd_${id}\n    .type vzd_${id}, @object\n    .balign 16\n"
    "vzd_${id}:\n    .incbin \"${src}\"\nvzd_${id}_end:\n    .byte 0\n"
    "    .global vzd_${id}Size\n    .type vzd_${id}Size, @object\n    .balign 4\n"
    "vzd_${id}Size:\n    .4byte (vzd_${id}_end - vzd_${id})\n")
  string(APPEND header_decls
    "extern \"C\" const char vzd_${id}[];\nextern \"C\" const int vzd_${id}Size;\n")
  string(APPEND ns_decls
    "    inline const char* const ${id} = vzd_${id};\n    inline const int& ${id}Size = vzd_${id}Size;\n")
  string(APPEND table_entries "        { \"${id}\", \"${fname}\", vzd_${id}, &vzd_${id}Size },\n")
endforeach()
string(APPEND asm_text "    .section .note.GNU-stack,\"\",@progbits\n")
file(GENERATE OUTPUT "${asm}" CONTENT "${asm_text}")

add_custom_command(
  OUTPUT ${generated_files}
  COMMAND vazidodu_assetgen "${res_dir}"
          "${VAZIDODU_FONT_DIR}/righteous/400Regular/Righteous_400Regular.ttf"
          "${VAZIDODU_FONT_DIR}/bebas-neue/400Regular/BebasNeue_400Regular.ttf"
          "${VAZIDODU_FONT_DIR}/oswald/400Regular/Oswald_400Regular.ttf"
  DEPENDS vazidodu_assetgen
  COMMENT "Drawing the embedded pictures and writing the faceplate layout"
  VERBATIM)

configure_file("${CMAKE_SOURCE_DIR}/cmake/BinaryData.h.in" "${gen_dir}/BinaryData.h" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/cmake/BinaryData.cpp.in" "${gen_dir}/BinaryData.cpp" @ONLY)

set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${all_inputs}")
add_library(vazidodu_resources OBJECT "${asm}" "${gen_dir}/BinaryData.cpp")
target_include_directories(vazidodu_resources PUBLIC "${gen_dir}")
