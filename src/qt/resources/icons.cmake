# The program's icons come from Debian's Adwaita icon theme (adwaita-icon-theme, CC-BY-SA 3.0 or
# LGPL 3), staged into the build tree with the resource list: the action icons from its full-colour
# 48-pixel set, the two themes' icons from its symbolic set ("black" as shipped, "white" recoloured).
# The program's own icon is our SVG, with PNG copies for the places that take a bitmap.
set(VORLAX_ADWAITA_DIR /usr/share/icons/Adwaita)
if(NOT EXISTS "${VORLAX_ADWAITA_DIR}/48x48/legacy/application-exit.png" OR
   NOT EXISTS "${VORLAX_ADWAITA_DIR}/scalable/actions/view-list-symbolic.svg")
  message(FATAL_ERROR "The Adwaita icon theme is missing: install the Debian package adwaita-icon-theme")
endif()
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# Our file under icons/vorlax/ = the theme's full-colour icon.
set(vorlax_action_icons
  startarcadeset=document-open play=media-playback-start poweroff=system-shutdown reset=view-refresh
  pause=media-playback-pause cheats=applications-utilities screenshot=applets-screenshooter
  loadstate=document-open-recent savestate=document-save exit=application-exit interface=preferences-desktop-theme
  gamelist=applications-games addgamedirectory=folder-new machine=applications-system operator=system-users
  controls=input-dialpad hotkeys=preferences-desktop-keyboard-shortcuts graphics=preferences-desktop-display
  postprocessing=preferences-desktop-wallpaper audio=multimedia-volume-control advanced=preferences-other
  summary=dialog-information systemlink=network-wired folders=system-file-manager scanfornewgames=system-search
  rescanallgames=edit-find-replace fullscreen=view-fullscreen settings=preferences-system
  gameproperties=document-properties globalsettings=preferences-system achievements=emblem-favorite)
# Our file under icons/ = the theme's full-colour icon (the help menu's web entries, About Qt).
set(vorlax_help_icons github=web-browser IssueTracker=dialog-warning discord=emblem-web QT=help-about)
# Our theme icon name = the theme's symbolic icon.
set(vorlax_theme_icons
  list-check=view-list function-line=view-grid price-tag-3-line=insert-text cheats-line=applications-utilities
  folder-open-line=folder-open save-3-line=document-save close-line=window-close tv-2-line=video-display
  emulation-line=system-run trophy-line=starred download-2-line=folder-download gamepad-line=input-gaming
  pause-line=media-playback-pause debug-step-into-line=go-down debug-step-over-line=go-next
  debug-step-out-line=go-up debugger-go-to-cursor=go-jump debug-toggle-breakpoint=media-record add-line=list-add
  debugger-clear-breakpoint=edit-clear-all debugger-go-to-pc=find-location debugger-go-to-address=mark-location
  debugger-dump-address=x-office-document debug-trace-line=utilities-terminal controller-line=input-gaming
  minus-line=list-remove save-line=document-save restart-line=view-refresh lightbulb-line=display-brightness)
# The audio page and its dialogs.
list(APPEND vorlax_theme_icons volume-up-line=audio-volume-high settings-3-line=emblem-system
  refresh-line=view-refresh)
# The artwork download dialog.
list(APPEND vorlax_theme_icons artboard-2-line=image-x-generic)

# Copies the full-colour icons of an "ours=theirs" list into a staged folder.
function(vorlax_stage_full_colour_icons folder)
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 ours)
    list(GET pair 1 theirs)
    configure_file("${VORLAX_ADWAITA_DIR}/48x48/legacy/${theirs}.png" "${folder}/${ours}.png" COPYONLY)
  endforeach()
endfunction()

# Renders icons/<svg>.svg of the sources as a square PNG icons/<png>.png in the staged folder.
function(vorlax_render_svg_icon source_dir stage_dir svg size png)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source_dir}/icons/${svg}.svg")
  execute_process(COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${stage_dir}/icons/${png}.png"
                          "${source_dir}/icons/${svg}.svg" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not render icons/${svg}.svg")
  endif()
endfunction()

function(vorlax_stage_icons source_dir stage_dir)
  vorlax_stage_full_colour_icons("${stage_dir}/icons/vorlax" ${vorlax_action_icons})
  vorlax_stage_full_colour_icons("${stage_dir}/icons" ${vorlax_help_icons})
  foreach(pair ${vorlax_theme_icons})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 ours)
    list(GET pair 1 theirs)
    file(GLOB_RECURSE found "${VORLAX_ADWAITA_DIR}/scalable/*/${theirs}-symbolic.svg")
    list(GET found 0 found)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${found}")
    file(READ "${found}" svg)
    file(WRITE "${stage_dir}/icons/black/32/${ours}.svg" "${svg}")
    string(REPLACE "#2e3436" "#ffffff" svg "${svg}")
    file(WRITE "${stage_dir}/icons/white/32/${ours}.svg" "${svg}")
  endforeach()
  foreach(theme black white)
    configure_file("${source_dir}/icons/${theme}/index.theme" "${stage_dir}/icons/${theme}/index.theme" COPYONLY)
  endforeach()
  configure_file("${source_dir}/icons/vorlax.svg" "${stage_dir}/icons/vorlax.svg" COPYONLY)
  vorlax_render_svg_icon("${source_dir}" "${stage_dir}" vorlax 32 quib)
  vorlax_render_svg_icon("${source_dir}" "${stage_dir}" vorlax 64 quib_64)
  # The login dialog's person emblem and the debugger's 12-pixel row markers, drawn for the program.
  vorlax_render_svg_icon("${source_dir}" "${stage_dir}" emblem-person-blue 64 emblem-person-blue)
  foreach(marker debug-pc media-record)
    vorlax_render_svg_icon("${source_dir}" "${stage_dir}" ${marker} 12 ${marker})
  endforeach()
  configure_file("${source_dir}/vorlax-qt.qrc" "${stage_dir}/vorlax-qt.qrc" COPYONLY)
endfunction()
