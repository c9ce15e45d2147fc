# tarnwick_embed_qt_configuration(TARGET)
# Embeds Qt's configuration in the executable TARGET as the resource :/qt/etc/qt.conf, which Qt
# reads before any qt.conf or qt6.conf beside the executable, so that a file planted in the
# program's folder cannot send Qt to other plugins. An executable's own resource is registered
# before main, ahead of the first look Qt takes. Its paths are those Qt takes without one: on
# Linux the installed Qt's own, on Windows the release folder's (scripts/windows-release sets
# TARNWICK_RELEASE_FOLDER).
set(TARNWICK_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/../resources)
cmake_path(NORMAL_PATH TARNWICK_RESOURCES)

option(TARNWICK_RELEASE_FOLDER
       "Windows: Tarnwick.exe for the release folder, with Qt's DLLs and plugins beside it" OFF)

function(tarnwick_embed_qt_configuration target)
    # A program of the Windows build tree takes Qt's DLLs and plugins from the Qt it was built
    # against, which Qt finds from its own DLL's folder: only the release folder holds them beside
    # the program, so only its program carries the release folder's paths.
    if(WIN32 AND NOT TARNWICK_RELEASE_FOLDER)
        return()
    endif()
    if(WIN32)
        set(conf ${TARNWICK_RESOURCES}/windows/qt.conf)
    else()
        set(conf ${CMAKE_CURRENT_BINARY_DIR}/${target}-qt.conf)
        configure_file(${TARNWICK_RESOURCES}/qt.conf.in ${conf} @ONLY)
    endif()
    set_source_files_properties(${conf} PROPERTIES QT_RESOURCE_ALIAS qt.conf)
    qt_add_resources(${target} ${target}_qt_configuration PREFIX /qt/etc FILES ${conf})
endfunction()
