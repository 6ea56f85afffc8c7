# qk_symbol_map(<target>): the crash reporter's map of a Win32 image. The link also writes the
# linker's map; after it, qkmap (tools/qkmap.cpp, built by tools/CMakeLists.txt) turns that and
# nm's symbol list into <image name>.map beside the image.
function(qk_symbol_map target)
  set(linkmap ${CMAKE_CURRENT_BINARY_DIR}/${target}.lnkmap)
  target_link_options(${target} PRIVATE -Wl,-Map=${linkmap})
  add_dependencies(${target} qkmap_tool)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${PROJECT_BINARY_DIR}/tools/qkmap --exe $<TARGET_FILE:${target}> --nm ${CMAKE_NM}
            --linkmap ${linkmap} --own ${PROJECT_BINARY_DIR}/
            --out $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map
    VERBATIM)
endfunction()
