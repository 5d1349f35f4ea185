# The installed tree, relocatable under any prefix:
#   PREFIX/lib/vexa/vexa, PREFIX/lib/vexa/Vexa.hlp   the program and its help file
#   PREFIX/lib/vexa/modules/vexa-sound.so            its sound output (libpulse,
#                                                    libout123), loaded once sound
#                                                    is wanted
#   PREFIX/bin/vexa -> ../lib/vexa/vexa              relative link on the PATH
#   PREFIX/share/applications/vexa.desktop           menu entry
#   PREFIX/share/metainfo/org.example.vexa.metainfo.xml  the software centre's
#                                                    entry (AppStream)
#   PREFIX/share/icons/hicolor/NxN/apps/vexa.png     icon at the menu sizes
#   PREFIX/share/man/man1/vexa.1.gz                  manual page
#   PREFIX/share/doc/vexa/copyright, changelog.gz    copyright and release notes
# The program finds Vexa.hlp and modules/ in its own folder; Qt reports that
# folder with links resolved, so starting it through bin/vexa still finds them.
set(VEXA_PROGRAM_DIR lib/vexa)
# Folders as Debian wants them (and as a user expects), whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Icons drawn from the program's own picture at build time.
add_executable(vexaicons ${PROJECT_SOURCE_DIR}/tools/vexaicons.cpp)
target_link_libraries(vexaicons PRIVATE vexa_ui)
set(VEXA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VEXA_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(VEXA_ICON_FILES "")
foreach(size ${VEXA_ICON_SIZES})
  list(APPEND VEXA_ICON_FILES ${VEXA_ICON_DIR}/${size}x${size}/apps/vexa.png)
endforeach()
# In a sanitizer build the drawing tool is instrumented too: it runs with the
# suppressions the tests use, so that a build needs nothing in its environment.
set(VEXA_ICON_ENV QT_QPA_PLATFORM=offscreen)
if(VEXA_TSAN)
  list(APPEND VEXA_ICON_ENV
       TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp:halt_on_error=1)
elseif(VEXA_ASAN)
  list(APPEND VEXA_ICON_ENV
       LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0)
endif()
add_custom_command(OUTPUT ${VEXA_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E env ${VEXA_ICON_ENV} $<TARGET_FILE:vexaicons>
            ${VEXA_ICON_DIR}
    DEPENDS vexaicons
    COMMENT "Drawing the icon theme's pictures" VERBATIM)
add_custom_target(vexa_icons ALL DEPENDS ${VEXA_ICON_FILES})

install(TARGETS vexa RUNTIME DESTINATION ${VEXA_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/Vexa.hlp DESTINATION ${VEXA_PROGRAM_DIR})
# A module, not a library others link: no executable bit.
install(TARGETS vexa_sound_module LIBRARY DESTINATION ${VEXA_PROGRAM_DIR}/modules
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(CODE [[
  set(bindir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${bindir}")
  file(CHMOD "${bindir}" DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(REMOVE "${bindir}/vexa")
  file(CREATE_LINK ../lib/vexa/vexa "${bindir}/vexa" SYMBOLIC)
  message(STATUS "Installing: ${bindir}/vexa -> ../lib/vexa/vexa")
]])
install(FILES ${PROJECT_SOURCE_DIR}/data/vexa.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.example.vexa.metainfo.xml DESTINATION share/metainfo)
foreach(size ${VEXA_ICON_SIZES})
  install(FILES ${VEXA_ICON_DIR}/${size}x${size}/apps/vexa.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page and the release notes, compressed at build time as Debian
# ships them (-n: no name or time stamp inside, so the bytes repeat).
set(VEXA_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/data/vexa.1.in ${VEXA_DOC_DIR}/vexa.1 @ONLY)
add_custom_command(OUTPUT ${VEXA_DOC_DIR}/vexa.1.gz ${VEXA_DOC_DIR}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/changelog ${VEXA_DOC_DIR}/changelog
    COMMAND gzip -9nkf ${VEXA_DOC_DIR}/vexa.1 ${VEXA_DOC_DIR}/changelog
    DEPENDS ${VEXA_DOC_DIR}/vexa.1 ${PROJECT_SOURCE_DIR}/data/changelog
    COMMENT "Compressing the manual page and the changelog" VERBATIM)
add_custom_target(vexa_docs ALL DEPENDS ${VEXA_DOC_DIR}/vexa.1.gz ${VEXA_DOC_DIR}/changelog.gz)
install(FILES ${VEXA_DOC_DIR}/vexa.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${VEXA_DOC_DIR}/changelog.gz
        DESTINATION share/doc/vexa)
