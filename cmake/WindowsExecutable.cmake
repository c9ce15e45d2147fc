# tarnwick_windows_executable(TARGET)
# Makes TARGET the Windows program Tarnwick.exe: a GUI-subsystem executable (no console window of
# its own) carrying its icon MAINICON, its manifest and its version block. Used only when building
# for Windows; the Linux program is untouched.
enable_language(RC)

set(TARNWICK_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/../resources/windows)
cmake_path(NORMAL_PATH TARNWICK_WINDOWS_RESOURCES)

function(tarnwick_windows_executable target)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${TARNWICK_WINDOWS_RESOURCES}/tarnwick.rc.in ${rc} @ONLY)
    # windres reads the icon and the manifest itself; rebuild when either changes.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
        "${TARNWICK_WINDOWS_RESOURCES}/tarnwick.ico;${TARNWICK_WINDOWS_RESOURCES}/tarnwick.manifest")
    target_sources(${target} PRIVATE ${rc})
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME Tarnwick)
endfunction()
