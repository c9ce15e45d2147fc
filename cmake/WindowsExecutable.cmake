# tarnwick_windows_executable(TARGET)
# Makes TARGET the Windows program Tarnwick.exe: a GUI-subsystem executable (no console window of
# its own) carrying its icon MAINICON, its manifest, its version block and the message table of
# the event log's source "Tarnwick". Used only when building
# for Windows; the Linux program is untouched.
enable_language(RC)

set(TARNWICK_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/../resources/windows)
cmake_path(NORMAL_PATH TARNWICK_WINDOWS_RESOURCES)

find_program(TARNWICK_WINDMC NAMES x86_64-w64-mingw32-windmc windmc REQUIRED)

function(tarnwick_windows_executable target)
    # The message table: windmc writes the UTF-16 messages (MSG00804.bin), which the .rc names.
    set(messages ${CMAKE_CURRENT_BINARY_DIR}/${target}-messages)
    set(TARNWICK_MESSAGE_TABLE ${messages}/MSG00804.bin)
    add_custom_command(OUTPUT ${TARNWICK_MESSAGE_TABLE}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${messages}
        COMMAND ${TARNWICK_WINDMC} -C 65001 -U -r ${messages} -h ${messages}
                ${TARNWICK_WINDOWS_RESOURCES}/messages.mc
        DEPENDS ${TARNWICK_WINDOWS_RESOURCES}/messages.mc
        COMMENT "Compiling the event log's messages")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${TARNWICK_WINDOWS_RESOURCES}/tarnwick.rc.in ${rc} @ONLY)
    # windres reads the icon, the manifest and the messages itself; rebuild when one changes.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
        "${TARNWICK_WINDOWS_RESOURCES}/tarnwick.ico;${TARNWICK_WINDOWS_RESOURCES}/tarnwick.manifest;${TARNWICK_MESSAGE_TABLE}")
    target_sources(${target} PRIVATE ${rc} ${TARNWICK_MESSAGE_TABLE})
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME Tarnwick)
endfunction()
