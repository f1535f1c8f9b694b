# Qt's headers are most of what a source file costs to compile, and nearly
# every file includes the same few. They are parsed once per build into a
# precompiled header for each kind of target (Qt Core; widgets; either with
# GoogleTest), which the targets of that kind share. Qt Test stays out: it
# names each test folder in a macro of its own, so no two folders could share.
#
# GCC only: where a precompiled header does not fit a file's flags, GCC reads
# the headers' text instead (the same result, only slower), while other
# compilers refuse the file. A target gets the kind whose libraries it links
# itself, so that text always compiles there too.
option(ZELPHO_PRECOMPILED_HEADERS "Share precompiled Qt headers between targets (GCC)" ON)

set(zelpho_pch_core
    <QByteArray> <QDir> <QFile> <QHash> <QList> <QObject> <QString> <QStringList> <QTimer>
    <chrono> <functional> <memory> <optional> <string> <vector>)
set(zelpho_pch_widgets ${zelpho_pch_core}
    <QApplication> <QComboBox> <QLabel> <QLineEdit> <QPushButton> <QWidget>)
set(zelpho_pch_coretests ${zelpho_pch_core} <gtest/gtest.h>)
set(zelpho_pch_widgettests ${zelpho_pch_widgets} <gtest/gtest.h>)

# Every library whose compile flags and headers reach `target`, directly or
# through others, into `out`. A static library's private links ($<LINK_ONLY:>)
# bring nothing to the compile.
function(zelpho_linked_libraries target out)
    set(seen ${${out}})
    set(todo ${target})
    while(todo)
        list(POP_FRONT todo current)
        if(NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        # The target's own links, private ones too; of the others only what
        # they pass on.
        set(links)
        if(current STREQUAL target)
            get_target_property(links ${current} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            if(link AND TARGET ${link})
                list(APPEND todo ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The C++ targets defined in `dir` and the folders below it.
function(zelpho_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        zelpho_targets_below(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zelpho_share_precompiled_headers)
    if(NOT ZELPHO_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(empty ${CMAKE_BINARY_DIR}/zelpho_pch.cpp)
    file(WRITE ${empty} "// The precompiled headers' own translation unit.\n")
    set(kinds core widgets)
    if(TARGET GTest::gtest)
        list(APPEND kinds coretests widgettests)
    endif()
    set(libraries_core Qt6::Core)
    set(libraries_widgets Qt6::Widgets)
    set(libraries_coretests Qt6::Core GTest::gtest)
    set(libraries_widgettests Qt6::Widgets GTest::gtest)
    # A precompiled header fits only files compiled with its optimisation
    # level and with or without -pthread (which defines _REENTRANT; GLib's
    # pkg-config flags bring it). Each kind is made for what a target needs
    # when one first needs it.
    macro(zelpho_pch_donor kind options)
        string(REPLACE ";" "" suffix "${options}")
        set(donor zelpho_pch_${kind}${suffix})
        if(NOT TARGET ${donor})
            add_library(${donor} OBJECT ${empty})
            target_link_libraries(${donor} PRIVATE ${libraries_${kind}})
            target_compile_options(${donor} PRIVATE ${options})
            target_precompile_headers(${donor} PRIVATE ${zelpho_pch_${kind}})
        endif()
    endmacro()

    zelpho_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^zelpho_pch_")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
        if(NOT sources)
            continue()
        endif()
        set(linked)
        zelpho_linked_libraries(${target} linked)
        # The kind with the most headers whose libraries the target links.
        set(kind)
        foreach(candidate IN ITEMS widgettests widgets coretests core)
            if(NOT kind AND candidate IN_LIST kinds)
                set(all ON)
                foreach(library IN LISTS libraries_${candidate})
                    if(NOT library IN_LIST linked)
                        set(all OFF)
                    endif()
                endforeach()
                if(all)
                    set(kind ${candidate})
                endif()
            endif()
        endforeach()
        if(NOT kind)
            continue()
        endif()
        # The last -O of a target's own options decides over the build's.
        get_target_property(options ${target} COMPILE_OPTIONS)
        list(FILTER options INCLUDE REGEX "^-O")
        set(level)
        if(options)
            list(GET options -1 level)
        endif()
        set(pthread)
        foreach(library IN LISTS linked)
            get_target_property(interface ${library} INTERFACE_COMPILE_OPTIONS)
            if(interface AND "-pthread" IN_LIST interface)
                set(pthread -pthread)
            endif()
        endforeach()
        zelpho_pch_donor(${kind} "${level};${pthread}")
        target_precompile_headers(${target} REUSE_FROM ${donor})
        # The file that gathers a target's moc output is empty for most (the
        # tests include theirs themselves): loading the header there would
        # cost more than it saves.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
endfunction()
