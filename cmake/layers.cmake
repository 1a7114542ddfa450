# The engine, one target per layer, each linking only the layer below it:
#   playback -> player -> mixer -> song -> platform
# Each layer is an object library; the libraries users link are made of their objects, and one
# link check per layer links it with the layers below and nothing else, so a call that reaches
# up the stack is a link error.

set(QM_PLATFORM_SOURCES platform/cp437.cpp platform/heap.cpp platform/wave.cpp)
if(EMSCRIPTEN)
  # WebAssembly has no device or thread: hosts there pull frames through the offline render.
  list(APPEND QM_PLATFORM_SOURCES platform/web/heap.cpp platform/web/system.cpp)
elseif(WIN32)
  list(APPEND QM_PLATFORM_SOURCES
    platform/win32/console.cpp platform/win32/heap.cpp platform/win32/thread.cpp
    platform/win32/wave.cpp)
else()
  list(APPEND QM_PLATFORM_SOURCES
    platform/linux/console.cpp platform/linux/heap.cpp platform/linux/thread.cpp
    platform/linux/time.cpp platform/linux/wave.cpp platform/linux/wave_alsa.cpp
    platform/linux/wave_clock.cpp)
endif()

set(QM_LAYER_song song/file.cpp song/formats.cpp song/load.cpp song/memory_stream.cpp song/song.cpp
  song/xm/xm_cells.cpp song/xm/xm_cell_text.cpp song/cell_text.cpp song/xm/xm_loader.cpp)
set(QM_LAYER_mixer mixer/mixer.cpp)
set(QM_LAYER_player
  player/behaviour.cpp player/channel.cpp player/clock.cpp player/envelope.cpp player/flow.cpp player/fx_pitch.cpp
  player/fx_trigger.cpp player/fx_volume.cpp player/fx_wave.cpp player/maths.cpp
  player/position.cpp player/row.cpp
  player/duration.cpp player/play.cpp player/tempo.cpp player/tick.cpp player/voice_pool.cpp player/voice_update.cpp)
set(QM_LAYER_playback playback/clip.cpp playback/device_api.cpp playback/module_api.cpp playback/output_blocks.cpp
  playback/output_device.cpp playback/output_requests.cpp playback/player_api.cpp playback/player_block.cpp
  playback/player_status.cpp playback/song_api.cpp playback/song_load.cpp playback/version.cpp)
# What hosts show of a module, and the song the library carries: new files of their own.
list(APPEND QM_LAYER_playback playback/module_view.cpp playback/cell_text.cpp playback/view_text.cpp
  playback/carried_song.cpp)

# The carried song, embedded as a constant byte array by a CMake step of our own.
set(QM_CARRIED_FILE ${PROJECT_SOURCE_DIR}/assets/quillmere.xm)
set(QM_CARRIED_CPP ${PROJECT_BINARY_DIR}/generated/carried_song_image.cpp)
add_custom_command(
  OUTPUT ${QM_CARRIED_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${QM_CARRIED_FILE} -DOUTPUT=${QM_CARRIED_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${QM_CARRIED_FILE} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding the carried song")
list(APPEND QM_LAYER_playback ${QM_CARRIED_CPP})

if(WIN32)
  # Code that runs once per song, row or tick (or, like the exact power, once per value) is built
  # small rather than fast, so that the program with its song stays within its size
  # (tools/ci/windows.sh); the mixer stays fast. The voice update runs once per tick for each
  # channel; the output driver once per block of 884 frames, around the mixer's loops. These files are built without function sections: the assembler rounds
  # every section up to 16 bytes, and there is next to nothing in them for --gc-sections to drop.
  set(QM_SMALL_OPTIONS -Os -fno-function-sections)
  set_source_files_properties(song/xm/xm_loader.cpp song/formats.cpp song/song.cpp song/memory_stream.cpp song/xm/xm_cells.cpp
    player/row.cpp player/tick.cpp player/envelope.cpp player/clock.cpp player/flow.cpp player/position.cpp
    player/fx_pitch.cpp player/fx_trigger.cpp player/fx_volume.cpp player/fx_wave.cpp
    player/behaviour.cpp player/channel.cpp player/tempo.cpp player/maths.cpp player/voice_pool.cpp player/voice_update.cpp song/load.cpp playback/output_blocks.cpp
    playback/output_device.cpp playback/output_requests.cpp playback/clip.cpp playback/version.cpp platform/heap.cpp platform/wave.cpp
    platform/win32/console.cpp platform/win32/heap.cpp platform/win32/wave.cpp platform/win32/thread.cpp
    PROPERTIES COMPILE_OPTIONS "${QM_SMALL_OPTIONS}")
  # These hold calls the program never makes (subsongs, seeks, memory streams, the public objects'
  # rarer calls): small, but in sections of their own, so that the link drops what it does not reach.
  set_source_files_properties(player/duration.cpp song/file.cpp playback/player_block.cpp playback/player_api.cpp
    playback/module_api.cpp playback/player_status.cpp playback/device_api.cpp playback/song_api.cpp playback/song_load.cpp
    PROPERTIES COMPILE_OPTIONS -Os)
endif()

add_library(qm_platform OBJECT ${QM_PLATFORM_SOURCES})
target_include_directories(qm_platform PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(qm_platform PRIVATE ${QM_WARNINGS})
target_compile_definitions(qm_platform PUBLIC QUILLMERE_BUILDING)
if(WIN32)
  target_link_libraries(qm_platform PUBLIC winmm)
elseif(NOT EMSCRIPTEN)
  find_package(Threads REQUIRED)
  find_library(QM_ASOUND asound REQUIRED)
  target_link_libraries(qm_platform PUBLIC Threads::Threads ${QM_ASOUND})
endif()

set(QM_LAYERS qm_platform)
set(QM_BELOW qm_platform)
foreach(layer song mixer player playback)
  add_library(qm_${layer} OBJECT ${QM_LAYER_${layer}})
  target_compile_options(qm_${layer} PRIVATE ${QM_WARNINGS})
  list(GET QM_LAYERS -1 below)
  target_link_libraries(qm_${layer} PUBLIC ${below})
  list(APPEND QM_LAYERS qm_${layer})
endforeach()

set(QM_ENGINE_OBJECTS)
foreach(layer ${QM_LAYERS})
  list(APPEND QM_ENGINE_OBJECTS $<TARGET_OBJECTS:${layer}>)
  # The layer with all below it must link into a program on its own.
  add_executable(${layer}_link_check EXCLUDE_FROM_ALL cmake/link_check.cpp)
  target_link_libraries(${layer}_link_check PRIVATE ${QM_LAYERS_SO_FAR} ${layer})
  list(APPEND QM_LAYERS_SO_FAR ${layer})
  list(APPEND QM_LINK_CHECKS ${layer}_link_check)
endforeach()
add_custom_target(layer_link_check DEPENDS ${QM_LINK_CHECKS})

# What programs and hosts link: libquillmere.a, and libquillmere.so.1 where shared libraries are built.
add_library(quillmere_static STATIC ${QM_ENGINE_OBJECTS})
set_target_properties(quillmere_static PROPERTIES OUTPUT_NAME quillmere EXPORT_NAME quillmere_static)
target_include_directories(quillmere_static PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:include>)
if(WIN32)
  target_link_libraries(quillmere_static PUBLIC winmm)
elseif(NOT EMSCRIPTEN)
  # Installed, ALSA is named for the linker to find rather than by this machine's path.
  target_link_libraries(quillmere_static PUBLIC Threads::Threads
    $<BUILD_INTERFACE:${QM_ASOUND}> $<INSTALL_INTERFACE:asound>)
endif()

if(QUILLMERE_SHARED)
  add_library(quillmere_shared SHARED ${QM_ENGINE_OBJECTS})
  set_target_properties(quillmere_shared PROPERTIES
    OUTPUT_NAME quillmere EXPORT_NAME quillmere
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(quillmere_shared PUBLIC $<INSTALL_INTERFACE:include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(quillmere_shared PRIVATE Threads::Threads ${QM_ASOUND})
endif()
