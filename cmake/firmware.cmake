# firmware.elf with its .bin, .hex and link map.
set(LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/stm32f103c8_flash.ld)

# Paths in the debug information and in __FILE__ relative to the tree (Src/main.cpp, with the
# build folder as "."), so that one commit builds byte-identical images in any folder, and
# tools find the sources from the tree root. The build folder's map comes last, so that it
# wins over the tree's when the build folder lies inside the tree. The compiler hands only
# the debug form of the map on to the assembler.
foreach(prefix_map "${CMAKE_SOURCE_DIR}/=" "${CMAKE_BINARY_DIR}=.")
  add_compile_options("-ffile-prefix-map=${prefix_map}"
                      "$<$<COMPILE_LANGUAGE:ASM>:-fdebug-prefix-map=${prefix_map}>")
endforeach()

file(GLOB FIRMWARE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/Src/*.cpp
     ${CMAKE_SOURCE_DIR}/Startup/*.s
     ${CMAKE_SOURCE_DIR}/Drivers/HAL/Src/*.cpp)

add_executable(firmware ${FIRMWARE_SOURCES})
set_target_properties(firmware PROPERTIES OUTPUT_NAME firmware SUFFIX .elf LINK_DEPENDS ${LINKER_SCRIPT})
target_include_directories(firmware PRIVATE
  ${CMAKE_SOURCE_DIR}/Inc
  ${CMAKE_SOURCE_DIR}/Drivers/Chip/Inc
  ${CMAKE_SOURCE_DIR}/Drivers/HAL/Inc)
target_compile_options(firmware PRIVATE -O2 -g3)
target_link_options(firmware PRIVATE
  -T${LINKER_SCRIPT}
  -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/firmware.map
  -Wl,--cref
  -Wl,--print-memory-usage)
target_link_libraries(firmware PRIVATE m)

add_custom_command(TARGET firmware POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:firmware> ${CMAKE_CURRENT_BINARY_DIR}/firmware.bin
  COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:firmware> ${CMAKE_CURRENT_BINARY_DIR}/firmware.hex
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/firmware.bin ${CMAKE_CURRENT_BINARY_DIR}/firmware.hex
  COMMENT "firmware.bin and firmware.hex")
